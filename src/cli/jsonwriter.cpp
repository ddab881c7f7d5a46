/*
 * Serializes a tree of Json values into UTF-8 bytes, either indented or on one line. text() starts
 * the recursive write() at depth 0 and line() starts it at -1, and each then adds a final line
 * break. write() branches on which alternative the variant holds and recurses into arrays and
 * objects one level deeper. A negative depth stays negative, so every nested level of a one-line
 * value is also written on one line. Strings and object keys both pass through write_string for
 * escaping. append() and add() reach the vector through std::get, which throws
 * std::bad_variant_access when the value is not an array or object respectively.
 */
#include "jsonwriter.h"

#include <vorna/common/numbertext.h>

#include <cmath>

namespace vorna::cli {
namespace {

// Walks the UTF-8 bytes one at a time rather than the QChars, so a multibyte character's bytes
// reach the default branch and are copied through unchanged.
void write_string(QByteArray& out, const QString& text) {
    out += '"';
    for (const char c : text.toUtf8()) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += QByteArray::number(static_cast<unsigned char>(c), 16)
                               .rightJustified(2, '0');
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// Four spaces per level. Depth 0 and the negative depths of one-line mode add nothing.
void indent(QByteArray& out, int depth) {
    if (depth > 0) {
        out += QByteArray(4 * depth, ' ');
    }
}

}  // namespace

Json& Json::append(Json value) {
    std::get<Array>(value_).push_back(std::move(value));
    return *this;
}

Json& Json::add(const QString& key, Json value) {
    std::get<Object>(value_).emplace_back(key, std::move(value));
    return *this;
}

QByteArray Json::text() const {
    QByteArray out;
    write(out, 0);
    out += '\n';
    return out;
}

QByteArray Json::line() const {
    QByteArray out;
    write(out, -1);
    out += '\n';
    return out;
}

void Json::write(QByteArray& out, int depth) const {
    const bool one_line = depth < 0;
    // In one-line mode depth -1 is passed down unchanged, so indent() never writes. Otherwise
    // children go one level deeper: a top-level array puts its items at 4 spaces and its closing
    // bracket at column 0.
    const int inner = one_line ? depth : depth + 1;
    if (std::holds_alternative<std::monostate>(value_)) {
        out += "null";
    } else if (const bool* b = std::get_if<bool>(&value_)) {
        out += *b ? "true" : "false";
    } else if (const std::int64_t* i = std::get_if<std::int64_t>(&value_)) {
        // The value is cast to qlonglong to select the matching QByteArray::number overload.
        out += QByteArray::number(static_cast<qlonglong>(*i));
    } else if (const double* d = std::get_if<double>(&value_)) {
        // JSON has no infinities or NaN.
        out += std::isfinite(*d) ? QByteArray::fromStdString(number_text(*d)) : "null";
    } else if (const QString* s = std::get_if<QString>(&value_)) {
        write_string(out, *s);
    } else if (const Array* array = std::get_if<Array>(&value_)) {
        // Empty containers are written as [] or {} in both modes, with no line break inside.
        if (array->empty()) {
            out += "[]";
            return;
        }
        out += one_line ? "[" : "[\n";
        for (std::size_t k = 0; k < array->size(); ++k) {
            indent(out, inner);
            (*array)[k].write(out, inner);
            // Every item except the last gets a separator. In indented mode the last item gets
            // only a line break, so the closing bracket starts its own line after indent(out,
            // depth).
            if (k + 1 < array->size()) {
                out += one_line ? ", " : ",\n";
            } else if (!one_line) {
                out += '\n';
            }
        }
        indent(out, depth);
        out += ']';
    } else if (const Object* object = std::get_if<Object>(&value_)) {
        if (object->empty()) {
            out += "{}";
            return;
        }
        out += one_line ? "{" : "{\n";
        for (std::size_t k = 0; k < object->size(); ++k) {
            indent(out, inner);
            write_string(out, (*object)[k].first);
            out += ": ";
            (*object)[k].second.write(out, inner);
            if (k + 1 < object->size()) {
                out += one_line ? ", " : ",\n";
            } else if (!one_line) {
                out += '\n';
            }
        }
        indent(out, depth);
        out += '}';
    }
}

}  // namespace vorna::cli

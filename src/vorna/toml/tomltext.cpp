// TOML text of values and built documents, UTF-8 checks and NaN-aware comparison.
#include "tomltext.h"

#include "vorna/common/numbertext.h"

#include <algorithm>
#include <cmath>

namespace vorna::toml::detail {

// ---------------------------------------------------------------------------
// UTF-8

namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when the bytes there are not one.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    // Bytes are read as unsigned so that comparisons with 0x80 and above work whatever the
    // signedness of char.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Lead bytes 0xC0 and 0xC1 fall to the final branch and are rejected, because they could only
    // start an overlong two-byte form; C3 A9 passes here with length 2.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = c == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // This bound is checked before any continuation byte is read, so a sequence cut off by the end
    // of the input is invalid rather than read past the end.
    if (i + length > s.size()) {
        return 0;
    }
    // Only the byte after the lead uses the narrowed bounds: E0 80 80 fails since 0x80 < 0xA0, ED
    // A0 80 since 0xA0 > 0x9F, F4 90 80 80 since 0x90 > 0x8F; later bytes need only the plain
    // 0x80..0xBF range.
    if (byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::size_t invalid_utf8_offset(std::string_view s) {
    // The loop steps over whole sequences, so the offset returned is the start of the first bad
    // one; for "a\xC3" the two-byte lead at 1 runs past the end and 1 is returned. Empty or fully
    // valid input gives npos.
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t length = utf8_sequence_length(s, i);
        if (length == 0) {
            return i;
        }
        i += length;
    }
    return std::string_view::npos;
}

// ---------------------------------------------------------------------------
// Writing values

bool is_table_array(const TomlValue& value) {
    // An empty array is not a table array: it has no element to give a [[...]] header, so it is
    // written inline as `key = []`.
    if (!value.is_array() || value.as_array().empty()) {
        return false;
    }
    const TomlArray& array = value.as_array();
    return std::all_of(array.begin(), array.end(), [](const TomlValue& v) { return v.is_table(); });
}

bool is_section_value(const TomlValue& value) {
    return value.is_table() || is_table_array(value);
}

namespace {

void append_basic_string(std::string& out, std::string_view s) {
    static const char* const kHex = "0123456789ABCDEF";
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            const std::size_t length = utf8_sequence_length(s, i);
            if (length == 0) {
                out += "\\uFFFD";  // the file must stay UTF-8
                ++i;
            } else {
                out.append(s.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (u < 0x20 || u == 0x7F) {
                    out += "\\u00";
                    out += kHex[u >> 4];
                    out += kHex[u & 0x0F];
                } else {
                    out += c;
                }
        }
        ++i;
    }
    out += '"';
}

}  // namespace

std::string key_text(const std::string& key) {
    // A key stays bare only when it is non-empty and made of ASCII letters, digits, '_' and '-';
    // the empty key or "a.b" is quoted, so a dot inside a key is not read as a separator.
    const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
    if (bare) {
        return key;
    }
    std::string out;
    append_basic_string(out, key);
    return out;
}

std::string dotted_key_text(const std::vector<std::string>& keys) {
    // Each part is quoted on its own, so {"servers", "eu west"} gives servers."eu west"; an empty
    // path gives an empty string.
    std::string out;
    for (const std::string& key : keys) {
        if (!out.empty()) {
            out += '.';
        }
        out += key_text(key);
    }
    return out;
}

namespace {

void append_literal(std::string& out, const TomlValue& value) {
    // Every value is written in inline form, and the comments of nested elements are dropped
    // because inline arrays and tables have no place for them.
    switch (value.kind()) {
        case TomlValue::Kind::BOOLEAN:
            out += value.as_boolean() ? "true" : "false";
            break;
        case TomlValue::Kind::INTEGER:
            out += std::to_string(value.as_integer());
            break;
        case TomlValue::Kind::FLOAT:
            out += number_text(value.as_float());
            break;
        case TomlValue::Kind::STRING:
            append_basic_string(out, value.as_string());
            break;
        // Arrays go on one line with ", " between elements, such as [1, 2], including arrays of
        // tables that reach this point.
        case TomlValue::Kind::ARRAY: {
            out += '[';
            bool first = true;
            for (const TomlValue& element : value.as_array()) {
                if (!first) {
                    out += ", ";
                }
                first = false;
                append_literal(out, element);
            }
            out += ']';
            break;
        }
        case TomlValue::Kind::TABLE: {
            const TomlTable& table = value.as_table();
            // An empty table is written as {}; others look like { a = 1, b = "x" }.
            if (table.empty()) {
                out += "{}";
                break;
            }
            out += "{ ";
            bool first = true;
            for (const auto& [key, element] : table.entries()) {
                if (!first) {
                    out += ", ";
                }
                first = false;
                out += key_text(key);
                out += " = ";
                append_literal(out, element);
            }
            out += " }";
            break;
        }
        case TomlValue::Kind::OTHER:
            // A kept literal is copied as stored, without escaping.
            out += value.as_other().literal;
            break;
    }
}

}  // namespace

std::string literal_text(const TomlValue& value) {
    std::string out;
    append_literal(out, value);
    return out;
}

// ---------------------------------------------------------------------------
// Writer

void Writer::append_comments(std::string& out, const std::vector<std::string>& comments,
                             const std::string& indent) const {
    for (const std::string& comment : comments) {
        std::size_t start = 0;
        // Each comment may span lines: it is split at '\n', and a '\r' before each split is
        // dropped so CRLF text leaves no stray '\r'. With indent "  ", "a\nb" gives "  # a" and "
        // # b", each ended by eol_; an empty piece, such as the one after a trailing '\n', gives a
        // bare "#".
        while (true) {
            const std::size_t end = comment.find('\n', start);
            // On the last piece end is npos, and substr clamps the count to the rest of the
            // string.
            std::string line = comment.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            out += indent;
            out += line.empty() ? "#" : "# " + line;
            out += eol_;
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
    }
}

void Writer::append_key_line(std::string& out, const std::string& key_path, const TomlValue& value,
                             const std::string& indent) const {
    // key_path must already be key text, and the value's comments sit directly above it at the
    // same indent.
    append_comments(out, value.comments, indent);
    out += indent;
    out += key_path;
    out += " = ";
    append_literal(out, value);
    out += eol_;
}

void Writer::append_plain_keys(std::string& out, const TomlTable& table) const {
    for (const auto& [key, value] : table.entries()) {
        // Sections are left to the collect_ methods, so a table's plain keys always come before
        // its sub-table headers.
        if (!is_section_value(value)) {
            append_key_line(out, key_text(key), value, "");
        }
    }
}

void Writer::collect_sections(std::vector<std::string>& blocks, std::vector<std::string>& path,
                              const TomlValue& value) const {
    if (value.is_table()) {
        const TomlTable& table = value.as_table();
        // Besides plain keys, a header is written for an empty table, which would otherwise vanish
        // from the text, and for a table whose comments need a line to sit above. So {a = {b = {x
        // = 1}}} writes only [a.b] with x = 1.
        const bool has_plain_keys =
            std::any_of(table.entries().begin(), table.entries().end(),
                        [](const auto& entry) { return !is_section_value(entry.second); });
        // A table holding only sub-tables needs no header of its own.
        if (has_plain_keys || table.empty() || !value.comments.empty()) {
            std::string block;
            append_comments(block, value.comments, "");
            block += "[" + dotted_key_text(path) + "]" + eol_;
            append_plain_keys(block, table);
            blocks.push_back(std::move(block));
        }
        // Sub-sections follow this table's own block depth first, giving parent then children.
        collect_child_sections(blocks, path, table);
        return;
    }
    // If the value is not a table, it must be an array of tables, since as_array throws
    // TomlTypeError otherwise; the array's own comments go above its first [[...]] header only.
    bool first = true;
    for (const TomlValue& element : value.as_array()) {
        collect_array_element(blocks, path, element, first ? value.comments : kNoComments);
        first = false;
    }
}

void Writer::collect_array_element(std::vector<std::string>& blocks, std::vector<std::string>& path,
                                   const TomlValue& element,
                                   const std::vector<std::string>& array_comments) const {
    std::string block;
    append_comments(block, array_comments, "");
    append_comments(block, element.comments, "");
    // Each element gets its own [[path]] block: the array's comments come first when passed, then
    // the element's own.
    block += "[[" + dotted_key_text(path) + "]]" + eol_;
    append_plain_keys(block, element.as_table());
    blocks.push_back(std::move(block));
    // The element's child sections follow under the same path, so in TOML they attach to this
    // latest [[path]] element.
    collect_child_sections(blocks, path, element.as_table());
}

void Writer::collect_child_sections(std::vector<std::string>& blocks,
                                    std::vector<std::string>& path, const TomlTable& table) const {
    for (const auto& [key, value] : table.entries()) {
        if (is_section_value(value)) {
            // path is shared across the recursion; the push and pop keep it equal to the key path
            // of the value being visited, so sibling sections start from the same prefix.
            path.push_back(key);
            collect_sections(blocks, path, value);
            path.pop_back();
        }
    }
}

std::string Writer::join(const std::vector<std::string>& blocks) const {
    std::string out;
    for (const std::string& block : blocks) {
        // Every block already ends with eol_, so one more eol_ between blocks leaves exactly one
        // empty line, and no blank line trails the output.
        if (!out.empty()) {
            out += eol_;
        }
        out += block;
    }
    return out;
}

std::string Writer::document(const TomlTable& root) const {
    std::vector<std::string> blocks;
    std::string keys;
    // The root's plain keys form the first block. It is skipped when empty, so the text does not
    // open with a blank line, and an empty root gives an empty string.
    append_plain_keys(keys, root);
    if (!keys.empty()) {
        blocks.push_back(std::move(keys));
    }
    std::vector<std::string> path;
    collect_child_sections(blocks, path, root);
    return join(blocks);
}

// ---------------------------------------------------------------------------
// Comparison

bool same_table(const TomlTable& a, const TomlTable& b) {
    // The size check plus a lookup of each key of a in b makes key order irrelevant.
    if (a.entries().size() != b.entries().size()) {
        return false;
    }
    for (const auto& [key, value] : a.entries()) {
        const TomlValue* other = b.find(key);
        if (other == nullptr || !same_value(value, *other)) {
            return false;
        }
    }
    return true;
}

bool same_value(const TomlValue& a, const TomlValue& b) {
    // Kinds are compared first, so the as_ accessors below cannot throw.
    if (a.kind() != b.kind()) {
        return false;
    }
    switch (a.kind()) {
        case TomlValue::Kind::FLOAT: {
            const double x = a.as_float();
            const double y = b.as_float();
            // Unlike ==, 0.0 and -0.0 differ here by signbit, because they are written
            // differently, while NaN still equals NaN.
            if (std::isnan(x) || std::isnan(y)) {
                return std::isnan(x) && std::isnan(y);
            }
            return x == y && std::signbit(x) == std::signbit(y);
        }
        case TomlValue::Kind::ARRAY: {
            const TomlArray& x = a.as_array();
            const TomlArray& y = b.as_array();
            // The four-iterator std::equal also fails on differing lengths, and recursing through
            // same_value keeps the float rule inside nested arrays.
            return std::equal(x.begin(), x.end(), y.begin(), y.end(), same_value);
        }
        case TomlValue::Kind::TABLE:
            return same_table(a.as_table(), b.as_table());
        default:
            // The remaining kinds hold no floats, so plain == gives the same answer.
            return a == b;
    }
}

}  // namespace vorna::toml::detail

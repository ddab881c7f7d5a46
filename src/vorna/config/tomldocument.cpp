/*
 * Reads TOML text into the TomlTable tree and writes a tree back as text. For a document that came
 * from text, a save splices only the changes into the original bytes, so comments, key order and
 * hand-made layout stay. parse checks UTF-8, converts the parser's tree and records a layout: the
 * byte range of each statement, and a Node tree that maps each key to where it stands. to_text
 * diffs the current tree against the parsed baseline, turns the differences into edits and applies
 * them in offset order. It keeps the result only if parsing it gives the current tree again, and
 * otherwise Writer writes the whole document anew. save writes atomically and then rebuilds the
 * source from the saved text, so the next save diffs against what is on disk.
 */
#include "tomldocument.h"

#include "vorna/common/numbertext.h"

// The only translation unit that includes the TOML parser: it is slow to compile.
#include <tsl/ordered_map.h>
#include <toml.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string_view>
#include <vector>

namespace vorna::config {

namespace {

using NativeValue = toml::basic_value<toml::preserve_comments, tsl::ordered_map>;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Gives kBom's length when the text starts with it, else 0; layout offsets then start after it.
std::size_t bom_size(std::string_view text) {
    return text.substr(0, kBom.size()) == kBom ? kBom.size() : 0;
}

// ---------------------------------------------------------------------------
// UTF-8

// Length of the valid UTF-8 sequence at `i`, or 0 when the bytes there are not one.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    // Example: "é" as C3 A9 gives 2, while E0 80 80 gives 0 because after E0 the second byte must
    // be at least 0xA0; the bytes 80–C1 and F5–FF never start a sequence.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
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
    // A sequence cut off by the end of the text counts as invalid.
    if (i + length > s.size()) {
        return 0;
    }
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

// Returns the offset of the first invalid byte, or npos for valid text; parse_tree turns that
// offset into a line number.
std::size_t invalid_utf8_offset(std::string_view s) {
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
    // An empty array is not a table array, so it is written inline as "[]"; with no element there
    // would be no [[...]] header to write.
    if (!value.is_array() || value.as_array().empty()) {
        return false;
    }
    const TomlArray& array = value.as_array();
    return std::all_of(array.begin(), array.end(), [](const TomlValue& v) { return v.is_table(); });
}

// Values written as [table] or [[table]] sections rather than as `key = value`.
bool is_section_value(const TomlValue& value) {
    return value.is_table() || is_table_array(value);
}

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

std::string key_text(const std::string& key) {
    // Only non-empty keys made of ASCII letters, digits, '_' and '-' are written bare; any other
    // key, the empty key included, is quoted, so "my key" is written with its quotes.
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
    std::string out;
    for (const std::string& key : keys) {
        if (!out.empty()) {
            out += '.';
        }
        out += key_text(key);
    }
    return out;
}

// Tables met here are always written inline as { ... }; only the Writer's walk from the root
// produces [section] headers.
void append_literal(std::string& out, const TomlValue& value) {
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
            // Dates and times are written back with the text they were parsed from.
            out += value.as_other().literal;
            break;
    }
}

std::string literal_text(const TomlValue& value) {
    std::string out;
    append_literal(out, value);
    return out;
}

// Writes keys, comments and sections with a given line end.
class Writer {
public:
    explicit Writer(std::string eol) : eol_(std::move(eol)) {}

    const std::string& eol() const { return eol_; }

    // A comment may hold several lines; each line gets its own "#", a trailing '\r' is dropped so
    // line ends follow eol_, and an empty line becomes a bare "#".
    void append_comments(std::string& out, const std::vector<std::string>& comments,
                         const std::string& indent) const {
        for (const std::string& comment : comments) {
            std::size_t start = 0;
            while (true) {
                const std::size_t end = comment.find('\n', start);
                // When end is npos the count wraps to a huge value, and substr then takes the rest
                // of the comment.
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

    void append_key_line(std::string& out, const std::string& key_path, const TomlValue& value,
                         const std::string& indent) const {
        append_comments(out, value.comments, indent);
        out += indent;
        out += key_path;
        out += " = ";
        append_literal(out, value);
        out += eol_;
    }

    // Only non-section values are written here; sections come after, so all plain keys of a table
    // come before its first sub-header, as TOML requires.
    void append_plain_keys(std::string& out, const TomlTable& table) const {
        for (const auto& [key, value] : table.entries()) {
            if (!is_section_value(value)) {
                append_key_line(out, key_text(key), value, "");
            }
        }
    }

    // Appends the sections of `value` (a table or an array of tables) at `path`,
    // one text block per section.
    void collect_sections(std::vector<std::string>& blocks, std::vector<std::string>& path,
                          const TomlValue& value) const {
        if (value.is_table()) {
            const TomlTable& table = value.as_table();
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
            collect_child_sections(blocks, path, table);
            return;
        }
        bool first = true;
        for (const TomlValue& element : value.as_array()) {
            // The array's own comments are written only above its first [[...]] entry.
            collect_array_element(blocks, path, element, first ? value.comments : kNoComments);
            first = false;
        }
    }

    void collect_array_element(std::vector<std::string>& blocks, std::vector<std::string>& path,
                               const TomlValue& element,
                               const std::vector<std::string>& array_comments) const {
        std::string block;
        append_comments(block, array_comments, "");
        append_comments(block, element.comments, "");
        block += "[[" + dotted_key_text(path) + "]]" + eol_;
        append_plain_keys(block, element.as_table());
        blocks.push_back(std::move(block));
        // An entry's sub-sections follow it, as in [[a]] followed by [a.b], which TOML attaches to
        // the last [[a]].
        collect_child_sections(blocks, path, element.as_table());
    }

    void collect_child_sections(std::vector<std::string>& blocks, std::vector<std::string>& path,
                                const TomlTable& table) const {
        for (const auto& [key, value] : table.entries()) {
            if (is_section_value(value)) {
                path.push_back(key);
                collect_sections(blocks, path, value);
                path.pop_back();
            }
        }
    }

    // Sections are separated by one blank line.
    std::string join(const std::vector<std::string>& blocks) const {
        std::string out;
        for (const std::string& block : blocks) {
            if (!out.empty()) {
                out += eol_;
            }
            out += block;
        }
        return out;
    }

    // The root's plain keys form the first block, then every section follows in table order,
    // joined by blank lines.
    std::string document(const TomlTable& root) const {
        std::vector<std::string> blocks;
        std::string keys;
        append_plain_keys(keys, root);
        if (!keys.empty()) {
            blocks.push_back(std::move(keys));
        }
        std::vector<std::string> path;
        collect_child_sections(blocks, path, root);
        return join(blocks);
    }

private:
    static inline const std::vector<std::string> kNoComments;
    std::string eol_;
};

// ---------------------------------------------------------------------------
// Comparison

// Like ==, but a NaN equals a NaN and -0.0 differs from 0.0, so that a value
// read from a file compares equal to itself and every visible change counts.
bool same_value(const TomlValue& a, const TomlValue& b);

bool same_table(const TomlTable& a, const TomlTable& b) {
    // Key order is ignored: each key of a is looked up in b, and equal sizes rule out extra keys
    // in b.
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
    if (a.kind() != b.kind()) {
        return false;
    }
    switch (a.kind()) {
        case TomlValue::Kind::FLOAT: {
            const double x = a.as_float();
            const double y = b.as_float();
            if (std::isnan(x) || std::isnan(y)) {
                return std::isnan(x) && std::isnan(y);
            }
            return x == y && std::signbit(x) == std::signbit(y);
        }
        case TomlValue::Kind::ARRAY: {
            const TomlArray& x = a.as_array();
            const TomlArray& y = b.as_array();
            // The four-iterator std::equal also compares lengths, so arrays of different sizes
            // differ.
            return std::equal(x.begin(), x.end(), y.begin(), y.end(), same_value);
        }
        case TomlValue::Kind::TABLE:
            return same_table(a.as_table(), b.as_table());
        default:
            // The other kinds use TomlValue's own ==.
            return a == b;
    }
}

// ---------------------------------------------------------------------------
// Parsing

std::string strip_comment_space(const std::string& comment) {
    // The parser keeps the text after '#'; one leading space is dropped so that "# note" is stored
    // as "note" and append_comments writes it back the same way.
    return !comment.empty() && comment.front() == ' ' ? comment.substr(1) : comment;
}

TomlValue convert(const NativeValue& native) {
    TomlValue value;
    switch (native.type()) {
        case toml::value_t::boolean:
            value = TomlValue(native.as_boolean());
            break;
        case toml::value_t::integer:
            value = TomlValue(static_cast<std::int64_t>(native.as_integer()));
            break;
        case toml::value_t::floating:
            value = TomlValue(static_cast<double>(native.as_floating()));
            break;
        case toml::value_t::string:
            value = TomlValue(native.as_string().str);
            break;
        case toml::value_t::array: {
            TomlArray array;
            array.reserve(native.as_array().size());
            for (const NativeValue& element : native.as_array()) {
                array.push_back(convert(element));
            }
            value = TomlValue(std::move(array));
            break;
        }
        case toml::value_t::table: {
            TomlTable table;
            for (const auto& [key, element] : native.as_table()) {
                // Entries are appended in the parser's order; the ordered_map keeps the order of
                // the text, so rewritten output follows the file.
                table.entries().emplace_back(key, convert(element));
            }
            value = TomlValue(std::move(table));
            break;
        }
        default: {
            // Dates and times keep the exact text they were written with.
            const toml::detail::region_base* region = toml::detail::get_region(native);
            // Without a source region the literal is empty.
            value = TomlValue(TomlOther{region != nullptr ? region->str() : std::string()});
            break;
        }
    }
    for (const std::string& comment : native.comments()) {
        value.comments.push_back(strip_comment_space(comment));
    }
    return value;
}

TomlTable parse_tree(const std::string& text, const std::string& file_name) {
    const std::size_t bad = invalid_utf8_offset(text);
    if (bad != std::string_view::npos) {
        const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<long>(bad), '\n');
        throw TomlParseError(file_name + ": not valid UTF-8 text (line " + std::to_string(line) +
                             ", byte offset " + std::to_string(bad) + ")");
    }
    try {
        std::istringstream stream(text);
        const NativeValue root =
            toml::parse<toml::preserve_comments, tsl::ordered_map>(stream, file_name);
        TomlValue tree = convert(root);
        // toml::parse returns the root as a table, which is moved out of the converted value.
        return std::move(tree.as_table());
    } catch (const std::bad_alloc&) {
        // Running out of memory is passed on as it is, not reported as a parse error.
        throw;
    } catch (const std::exception& error) {
        // The parser's text names the file and shows the line with a caret.
        std::string message = error.what();
        // The file name is added only when the parser's text lacks it, so it appears once.
        if (message.find(file_name) == std::string::npos) {
            message = file_name + ": " + message;
        }
        throw TomlParseError(message);
    }
}

// ---------------------------------------------------------------------------
// Layout: where each value of a parsed text stands

// One line-based statement of the text: a [header], [[header]] or key = value,
// from the start of its first line to after the line end that follows it.
struct Statement {
    std::size_t line_begin = 0;
    // Just after the '\n' that ends the statement's last line, or the text size when that line has
    // no newline.
    std::size_t line_end = 0;
};

struct Node {
    enum class Form {
        ROOT,
        INLINE,    // key = value; the value's bytes are replaced as a whole
        HEADER,    // table from [a.b], or one [[a.b]] entry
        DOTTED,    // table made by dotted keys (b.c = 1) inside a section
        IMPLICIT,  // table only named as the prefix of headers ([a] of [a.b])
        ARRAY,     // array of tables from [[a.b]] headers
    };
    Form form = Form::ROOT;
    // The value's own bytes, without the blanks before it or a comment after it.
    std::size_t value_begin = 0;  // INLINE
    std::size_t value_end = 0;
    std::size_t keys_end = 0;  // ROOT, HEADER, DOTTED: where a new key line goes
    std::string keys_indent;
    std::vector<std::string> dotted_prefix;  // DOTTED: its key within its section
    std::vector<std::size_t> statements;     // of the whole subtree, in text order
    // Looked up by key only; the text order is kept in statements.
    std::map<std::string, std::unique_ptr<Node>> children;
    std::vector<std::unique_ptr<Node>> elements;  // ARRAY

    // INLINE and ARRAY nodes are not tables: an ARRAY's tables are its elements.
    bool is_table() const {
        return form == Form::ROOT || form == Form::HEADER || form == Form::DOTTED ||
               form == Form::IMPLICIT;
    }
};

// Thrown when the layout or a splice cannot be worked out; the document is
// then written anew instead.
struct LayoutError {};

// Example: in "a\nb", next_line(text, 0) is 2 and next_line(text, 2) is 3, the text size.
std::size_t next_line(const std::string& text, std::size_t from) {
    const std::size_t newline = text.find('\n', from);
    return newline == std::string::npos ? text.size() : newline + 1;
}

// A parsed text and the layout worked out from it.
struct SourceData {
    std::string text;
    std::string file_name;
    std::string eol;
    std::size_t bom = 0;
    TomlTable baseline;       // the tree as parsed from `text`
    // Stays false when scan_layout threw; to_text then skips splicing and rewrites.
    bool spliceable = false;  // the layout below was worked out
    std::vector<Statement> statements;
    Node root;
};

// Walks the (already validated) text statement by statement with the parser's
// own lexers, recording the byte ranges the value tree does not keep.
void scan_layout(SourceData& source) {
    const std::string& text = source.text;
    toml::detail::location loc(source.file_name, text);
    // seek moves the parser's location to a byte offset and offset reads it back, so the parser's
    // lexers can be run at any point of the text.
    const auto seek = [&](std::size_t offset) {
        loc.reset(loc.begin() + static_cast<std::ptrdiff_t>(offset));
    };
    const auto offset = [&] { return static_cast<std::size_t>(loc.iter() - loc.begin()); };
    const auto skip_blanks = [&](std::size_t p) {
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) {
            ++p;
        }
        return p;
    };

    Node& root = source.root;
    root.form = Node::Form::ROOT;
    root.keys_end = source.bom;
    std::vector<Node*> section_chain{&root};  // root down to the current section
    bool root_has_keys = false;

    std::size_t pos = source.bom;
    // Blanks and comment lines between statements belong to no statement, so they stay in place
    // unless they sit inside a run that remove() cuts.
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++pos;
            continue;
        }
        if (c == '#') {
            pos = text.find('\n', pos);
            pos = pos == std::string::npos ? text.size() : pos;
            continue;
        }
        std::size_t line_begin = pos;
        // Backing up to the line start makes the statement's indentation part of it, so it is cut
        // with the statement.
        while (line_begin > source.bom && text[line_begin - 1] != '\n') {
            --line_begin;
        }
        const std::size_t index = source.statements.size();
        seek(pos);

        if (c == '[') {
            const bool array = text.compare(pos, 2, "[[") == 0;
            auto key = array ? toml::detail::parse_array_table_key(loc)
                             : toml::detail::parse_table_key(loc);
            if (!key) {
                throw LayoutError{};
            }
            const std::vector<toml::key>& keys = key.unwrap().first;
            const toml::detail::region& region = key.unwrap().second;
            const std::size_t line_end =
                next_line(text, static_cast<std::size_t>(region.last() - region.begin()));
            source.statements.push_back({line_begin, line_end});

            // A header resets the chain: later key lines belong to the root and to each node on
            // this header's path.
            section_chain.assign(1, &root);
            root.statements.push_back(index);
            Node* current = &root;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                const bool last = i + 1 == keys.size();
                // Example: [a.b] makes a IMPLICIT and b HEADER; a later [a] turns a into HEADER,
                // and [[a.c]] adds an element to c.
                auto& slot = current->children[keys[i]];
                if (!slot) {
                    slot = std::make_unique<Node>();
                    slot->form = !last ? Node::Form::IMPLICIT
                                       : (array ? Node::Form::ARRAY : Node::Form::HEADER);
                }
                Node* child = slot.get();
                child->statements.push_back(index);
                section_chain.push_back(child);
                if (last && !array) {
                    if (child->form == Node::Form::IMPLICIT) {
                        child->form = Node::Form::HEADER;  // [a] after [a.b]
                    }
                    child->keys_end = line_end;
                }
                if (last && array) {
                    auto element = std::make_unique<Node>();
                    element->form = Node::Form::HEADER;
                    element->keys_end = line_end;
                    child->elements.push_back(std::move(element));
                }
                // Passing through an array node enters its last element, so [a.b] after [[a]]
                // lands in that entry, as TOML places it.
                if (child->form == Node::Form::ARRAY) {
                    if (child->elements.empty()) {
                        // A path through an array node that has no element cannot be placed, so
                        // the layout is given up.
                        throw LayoutError{};
                    }
                    child = child->elements.back().get();
                    child->statements.push_back(index);
                    section_chain.push_back(child);
                }
                current = child;
            }
            pos = line_end;
            continue;
        }

        auto key = toml::detail::parse_key(loc);
        if (!key) {
            throw LayoutError{};
        }
        const std::vector<toml::key>& keys = key.unwrap().first;
        std::size_t p = skip_blanks(offset());
        if (p >= text.size() || text[p] != '=') {
            throw LayoutError{};
        }
        // The parser's value lexer measures the value, so multi-line strings and arrays get their
        // exact end at value_end.
        const std::size_t value_begin = skip_blanks(p + 1);
        seek(value_begin);
        if (!toml::detail::parse_value<NativeValue>(loc)) {
            throw LayoutError{};
        }
        const std::size_t value_end = offset();
        const std::size_t line_end = next_line(text, value_end);
        source.statements.push_back({line_begin, line_end});
        const std::string indent = text.substr(line_begin, pos - line_begin);

        // Each enclosing node records the statement, so cutting a section also cuts the keys
        // inside it.
        for (Node* node : section_chain) {
            node->statements.push_back(index);
        }
        Node* current = section_chain.back();
        root_has_keys = root_has_keys || current == &root;
        // A new key for this section goes after its last key line and copies that line's
        // indentation.
        current->keys_end = line_end;
        current->keys_indent = indent;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto& slot = current->children[keys[i]];
            if (i + 1 == keys.size()) {
                // The text was already validated, so each key is defined once and a new INLINE
                // node is made for it.
                slot = std::make_unique<Node>();
                slot->form = Node::Form::INLINE;
                slot->value_begin = value_begin;
                slot->value_end = value_end;
                slot->statements.push_back(index);
                break;
            }
            if (!slot) {
                slot = std::make_unique<Node>();
                slot->form = Node::Form::DOTTED;
                // Example: "x.y.z = 1" inside [s] makes x and y DOTTED with the prefixes ["x"] and
                // ["x", "y"]; a new key in y is then written as "x.y.key = ..." inside [s].
                slot->dotted_prefix.assign(keys.begin(),
                                           keys.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            }
            slot->statements.push_back(index);
            if (slot->form == Node::Form::DOTTED) {
                slot->keys_end = line_end;
                slot->keys_indent = indent;
            }
            current = slot.get();
        }
        pos = line_end;
    }

    // Without keys of its own, the root takes new keys above the first header
    // and the comment lines leading into it; a text without any statement at its end.
    if (!root_has_keys) {
        if (source.statements.empty()) {
            root.keys_end = text.size();
            return;
        }
        // Example: with "# intro\n[a]" new root keys go at offset 0, above "# intro"; a blank line
        // or any other line above a comment stops the walk.
        std::size_t p = source.statements.front().line_begin;
        while (p > source.bom) {
            std::size_t previous = p - 1;
            while (previous > source.bom && text[previous - 1] != '\n') {
                --previous;
            }
            const std::size_t first = skip_blanks(previous);
            if (first >= p || text[first] != '#') {
                break;
            }
            p = previous;
        }
        root.keys_end = p;
    }
}

void init_source(SourceData& source, std::string text, std::string file_name, TomlTable baseline) {
    source.text = std::move(text);
    source.file_name = std::move(file_name);
    source.baseline = std::move(baseline);
    source.bom = bom_size(source.text);
    // New lines follow the line end of the text's first line.
    const std::size_t newline = source.text.find('\n');
    // Example: a first line ending in "\r\n" makes every inserted line use CRLF; a text without
    // any newline gets "\n".
    const bool crlf =
        newline != std::string::npos && newline > 0 && source.text[newline - 1] == '\r';
    source.eol = crlf ? "\r\n" : "\n";
    // A layout that cannot be worked out only leaves spliceable false: the document still loads,
    // and its saves rewrite the whole text.
    try {
        scan_layout(source);
        source.spliceable = true;
    } catch (const LayoutError&) {
    } catch (const toml::exception&) {
    }
}

// ---------------------------------------------------------------------------
// Splicing

struct Edit {
    enum class Kind {
        KEY,             // insert key lines
        SECTION,         // insert sections after a blank line
        SECTION_BEFORE,  // insert sections followed by a blank line
        REPLACE,         // replace or cut [begin, end)
    };
    Kind kind = Kind::REPLACE;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
};

class Splicer {
public:
    explicit Splicer(const SourceData& source) : source_(source), writer_(source.eol) {}

    // Edits refer to offsets in the original text; apply() builds the new text from them in one
    // pass.
    std::string splice(const TomlTable& current) {
        std::vector<std::string> path;
        diff_table(source_.root, source_.baseline, current, path);
        return apply();
    }

private:
    // A key in the baseline tree with no node means the layout and the tree disagree, so the
    // splice is given up.
    static const Node& child(const Node& node, const std::string& key) {
        const auto it = node.children.find(key);
        if (it == node.children.end()) {
            throw LayoutError{};
        }
        return *it->second;
    }

    // The root ends at the end of the text, so new top-level sections go at the end of the file;
    // another node ends after its last statement, its sub-sections included.
    std::size_t section_end(const Node& node) const {
        if (node.form == Node::Form::ROOT) {
            return source_.text.size();
        }
        if (node.statements.empty()) {
            throw LayoutError{};
        }
        return source_.statements[node.statements.back()].line_end;
    }

    std::size_t section_begin(const Node& node) const {
        if (node.statements.empty()) {
            throw LayoutError{};
        }
        return source_.statements[node.statements.front()].line_begin;
    }

    void add_edit(Edit::Kind kind, std::size_t begin, std::size_t end, std::string text) {
        edits_.push_back({kind, begin, end, std::move(text)});
    }

    void diff_table(const Node& node, const TomlTable& old_table, const TomlTable& new_table,
                    std::vector<std::string>& path) {
        // A table that only prefixes headers gets a [header] of its own, above
        // its first sub-section, once it has plain keys.
        const std::size_t header_edit = edits_.size();
        TomlTable header_keys;
        if (node.form == Node::Form::IMPLICIT) {
            const std::size_t at_begin = section_begin(node);
            add_edit(Edit::Kind::SECTION_BEFORE, at_begin, at_begin, "");
        }

        // Cuts come first here, but the order does not matter, since apply() sorts all edits by
        // offset.
        for (const auto& [key, old_value] : old_table.entries()) {
            if (new_table.find(key) == nullptr) {
                remove(child(node, key));
            }
        }
        for (const auto& [key, new_value] : new_table.entries()) {
            const TomlValue* old_value = old_table.find(key);
            if (old_value == nullptr) {
                add(node, path, key, new_value, header_keys);
                continue;
            }
            if (same_value(*old_value, new_value)) {
                continue;
            }
            const Node& old_node = child(node, key);
            path.push_back(key);
            if (old_node.form == Node::Form::INLINE) {
                // An INLINE value has its bytes replaced as a whole, so comments and layout around
                // it survive.
                add_edit(Edit::Kind::REPLACE, old_node.value_begin, old_node.value_end,
                         literal_text(new_value));
            } else if (old_node.form == Node::Form::ARRAY && is_table_array(new_value)) {
                diff_array(old_node, old_value->as_array(), new_value.as_array(), path);
            } else if (old_node.is_table() && new_value.is_table() &&
                       (old_node.form == Node::Form::HEADER || !new_value.as_table().empty())) {
                diff_table(old_node, old_value->as_table(), new_value.as_table(), path);
            } else {
                // The value changed its form (a section became a plain value, an
                // array of tables became empty, ...): cut it and write it anew.
                remove(old_node);
                path.pop_back();
                // The old value's statements are cut and the new value is added in the parent as
                // if it were a new key.
                add(node, path, key, new_value, header_keys);
                continue;
            }
            path.pop_back();
        }

        if (node.form == Node::Form::IMPLICIT && !header_keys.empty()) {
            std::string block = "[" + dotted_key_text(path) + "]" + writer_.eol();
            writer_.append_plain_keys(block, header_keys);
            // Example: new key x = 1 in an implicit a gives "[a]\nx = 1\n\n" above its first
            // sub-section such as [a.b].
            edits_[header_edit].text = std::move(block) + writer_.eol();
        }
    }

    // Arrays of tables: with as many entries as before, each entry is edited in
    // place. Otherwise entries equal before and after stay as they are, the
    // others are edited in place pairwise, surplus old entries are cut and
    // surplus new ones inserted after the entry before them.
    void diff_array(const Node& node, const TomlArray& old_array, const TomlArray& new_array,
                    std::vector<std::string>& path) {
        const std::size_t n = old_array.size();
        const std::size_t m = new_array.size();
        // A count of layout elements that differs from the baseline means the layout is wrong.
        if (node.elements.size() != n) {
            throw LayoutError{};
        }
        if (n == m) {
            for (std::size_t k = 0; k < n; ++k) {
                diff_table(*node.elements[k], old_array[k].as_table(), new_array[k].as_table(),
                           path);
            }
            return;
        }
        // Longest common subsequence of equal entries.
        std::vector<std::size_t> lcs((n + 1) * (m + 1), 0);
        const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& {
            return lcs[i * (m + 1) + j];
        };
        for (std::size_t i = n; i-- > 0;) {
            for (std::size_t j = m; j-- > 0;) {
                at(i, j) = same_value(old_array[i], new_array[j])
                               ? at(i + 1, j + 1) + 1
                               : std::max(at(i + 1, j), at(i, j + 1));
            }
        }
        std::vector<std::pair<std::size_t, std::size_t>> anchors;
        // The walk records each equal pair; the final (n, m) anchor makes the loop below also
        // handle what follows the last match.
        for (std::size_t i = 0, j = 0; i < n && j < m;) {
            if (same_value(old_array[i], new_array[j])) {
                anchors.emplace_back(i++, j++);
            } else if (at(i + 1, j) >= at(i, j + 1)) {
                ++i;
            } else {
                ++j;
            }
        }
        anchors.emplace_back(n, m);

        std::size_t i = 0;
        std::size_t j = 0;
        std::ptrdiff_t previous = -1;  // the old entry new ones go after
        for (const auto& [anchor_i, anchor_j] : anchors) {
            // Between anchors, old and new entries are paired by position and edited in place.
            // Example: old [A, B, C] and new [A, X, Y, C] pair B with X, and Y is inserted after
            // B.
            const std::size_t paired = std::min(anchor_i - i, anchor_j - j);
            for (std::size_t k = 0; k < paired; ++k) {
                diff_table(*node.elements[i + k], old_array[i + k].as_table(),
                           new_array[j + k].as_table(), path);
                previous = static_cast<std::ptrdiff_t>(i + k);
            }
            // Old entries left over after the pairs are cut.
            for (std::size_t k = i + paired; k < anchor_i; ++k) {
                remove(*node.elements[k]);
            }
            if (j + paired < anchor_j) {
                std::vector<std::string> blocks;
                for (std::size_t k = j + paired; k < anchor_j; ++k) {
                    writer_.collect_array_element(blocks, path, new_array[k], {});
                }
                // New entries go after the last old entry that was kept or edited; with none
                // before them, they go in front of the entry at anchor_i, with a blank line after
                // them.
                if (previous >= 0) {
                    const std::size_t at_end = section_end(*node.elements[previous]);
                    add_edit(Edit::Kind::SECTION, at_end, at_end, writer_.join(blocks));
                } else {
                    const std::size_t at_begin = section_begin(*node.elements.at(anchor_i));
                    add_edit(Edit::Kind::SECTION_BEFORE, at_begin, at_begin,
                             writer_.join(blocks) + writer_.eol());
                }
            }
            if (anchor_i < n) {
                previous = static_cast<std::ptrdiff_t>(anchor_i);
            }
            // Moves past the matched pair, which stays untouched.
            i = anchor_i + 1;
            j = anchor_j + 1;
        }
    }

    // A value that was not in the table before.
    void add(const Node& node, std::vector<std::string>& path, const std::string& key,
             const TomlValue& value, TomlTable& header_keys) {
        switch (node.form) {
            case Node::Form::DOTTED: {
                // A dotted table's new key is written with its full prefix, after its last dotted
                // line.
                std::vector<std::string> keys = node.dotted_prefix;
                keys.push_back(key);
                std::string line;
                writer_.append_key_line(line, dotted_key_text(keys), value, node.keys_indent);
                add_edit(Edit::Kind::KEY, node.keys_end, node.keys_end, std::move(line));
                return;
            }
            case Node::Form::ROOT:
            case Node::Form::HEADER:
            case Node::Form::IMPLICIT:
                if (is_section_value(value)) {
                    std::vector<std::string> blocks;
                    path.push_back(key);
                    writer_.collect_sections(blocks, path, value);
                    path.pop_back();
                    const std::size_t at_end = section_end(node);
                    add_edit(Edit::Kind::SECTION, at_end, at_end, writer_.join(blocks));
                } else if (node.form == Node::Form::IMPLICIT) {
                    // An implicit table has no place for key lines, so its new plain keys are
                    // gathered and diff_table writes them under a new [header].
                    header_keys.set(key, value);
                } else {
                    std::string line;
                    writer_.append_key_line(line, key_text(key), value, node.keys_indent);
                    add_edit(Edit::Kind::KEY, node.keys_end, node.keys_end, std::move(line));
                }
                return;
            case Node::Form::INLINE:
            case Node::Form::ARRAY:
                break;
        }
        // An INLINE or ARRAY parent cannot take a new key line, so the splice falls back to a
        // rewrite.
        throw LayoutError{};
    }

    // Cuts every statement of the subtree: each run of adjacent statements from
    // its first line start to its last line end. Comments after a run stay.
    void remove(const Node& node) {
        // Example: statements [3, 4, 5, 8] give two cuts, 3 to 5 and 8 alone; the text between
        // statement 5 and statement 8 stays.
        const std::vector<std::size_t>& indices = node.statements;
        for (std::size_t k = 0; k < indices.size();) {
            std::size_t last = k;
            while (last + 1 < indices.size() && indices[last + 1] == indices[last] + 1) {
                ++last;
            }
            add_edit(Edit::Kind::REPLACE, source_.statements[indices[k]].line_begin,
                     source_.statements[indices[last]].line_end, "");
            k = last + 1;
        }
    }

    // True when the output ends in an empty line (blanks allowed) or holds nothing past start;
    // then a new section needs no extra blank line before it.
    static bool ends_with_blank_line(const std::string& out, std::size_t start) {
        if (out.size() <= start || out.back() != '\n') {
            return false;
        }
        std::size_t p = out.size() - 1;
        while (p > start && (out[p - 1] == ' ' || out[p - 1] == '\t' || out[p - 1] == '\r')) {
            --p;
        }
        return p == start || out[p - 1] == '\n';
    }

    std::string apply() {
        // At one offset: key lines first (they end the section there), then new
        // sections, then the cut or replaced text that starts there.
        const auto rank = [](const Edit& edit) { return edit.kind == Edit::Kind::REPLACE ? 1 : 0; };
        const auto key_rank = [](const Edit& edit) { return edit.kind == Edit::Kind::KEY ? 0 : 1; };
        std::stable_sort(edits_.begin(), edits_.end(), [&](const Edit& a, const Edit& b) {
            if (a.begin != b.begin) {
                return a.begin < b.begin;
            }
            if (rank(a) != rank(b)) {
                return rank(a) < rank(b);
            }
            return key_rank(a) < key_rank(b);
        });

        const std::string& text = source_.text;
        const std::string& eol = writer_.eol();
        const std::size_t start = source_.bom;
        std::string out;
        out.reserve(text.size() + 256);
        std::size_t cursor = 0;
        for (const Edit& edit : edits_) {
            // After a REPLACE the cursor is at its end, so an edit that starts inside a replaced
            // range counts as an overlap and the splice is given up.
            if (edit.begin < cursor) {
                throw LayoutError{};  // overlapping edits: not expected
            }
            out.append(text, cursor, edit.begin - cursor);
            cursor = edit.begin;
            switch (edit.kind) {
                case Edit::Kind::REPLACE:
                    out += edit.text;
                    cursor = edit.end;
                    break;
                case Edit::Kind::KEY:
                    // A key line added after a last line with no newline first gets eol, so the
                    // two lines do not join.
                    if (out.size() > start && out.back() != '\n') {
                        out += eol;
                    }
                    out += edit.text;
                    break;
                case Edit::Kind::SECTION:
                    if (out.size() > start && out.back() != '\n') {
                        out += eol;
                    }
                    // New sections get one blank line before them, unless one is already there.
                    if (out.size() > start && !ends_with_blank_line(out, start)) {
                        out += eol;
                    }
                    out += edit.text;
                    break;
                case Edit::Kind::SECTION_BEFORE:
                    out += edit.text;
                    break;
            }
        }
        // The text after the last edit is copied unchanged.
        out.append(text, cursor, std::string::npos);
        return out;
    }

    const SourceData& source_;
    Writer writer_;
    std::vector<Edit> edits_;
};

// Builds "cannot <action> <path>: " followed by the strerror text for the saved errno.
[[noreturn]] void throw_file_error(const std::string& action, const std::filesystem::path& path,
                                   int error) {
    throw TomlFileError("cannot " + action + " " + path.string() + ": " + std::strerror(error));
}

// The process umask, read without changing it (umask() would race other threads).
mode_t current_umask() {
    // The Umask line is octal; without the file or the line, 022 is used.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        }
    }
    return 022;
}

}  // namespace

// ---------------------------------------------------------------------------
// TomlDocument

struct TomlDocument::Source : SourceData {};

TomlDocument::TomlDocument() = default;
TomlDocument::TomlDocument(TomlTable root) : root_(std::move(root)) {}
TomlDocument::TomlDocument(const TomlDocument&) = default;
TomlDocument& TomlDocument::operator=(const TomlDocument&) = default;
TomlDocument::TomlDocument(TomlDocument&&) noexcept = default;
TomlDocument& TomlDocument::operator=(TomlDocument&&) noexcept = default;
TomlDocument::~TomlDocument() = default;

// The root gets a copy of the tree and the baseline keeps the original; later edits through root()
// are diffed against the baseline. The source is held by shared_ptr, so copies of the document
// share it.
TomlDocument TomlDocument::parse(const std::string& text, const std::string& file_name) {
    TomlTable tree = parse_tree(text, file_name);
    TomlDocument document(tree);
    auto source = std::make_shared<Source>();
    init_source(*source, text, file_name, std::move(tree));
    document.source_ = std::move(source);
    return document;
}

// The file is read whole in 64 KiB chunks, with interrupted reads retried, and its path names the
// file in parse messages.
TomlDocument TomlDocument::load(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw_file_error("read", path, errno);
    }
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            throw_file_error("read", path, error);
        }
        if (count == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return parse(bytes, path.string());
}

const TomlTable& TomlDocument::root() const {
    return root_;
}

TomlTable& TomlDocument::root() {
    return root_;
}

std::string TomlDocument::to_text() const {
    if (!source_) {
        // A document built from a tree has no source text, so it is written in full with "\n" line
        // ends.
        return Writer("\n").document(root_);
    }
    // An unchanged tree gives back the original bytes exactly, kBom and layout included.
    if (same_table(root_, source_->baseline)) {
        return source_->text;
    }
    // Splice the changes into the text and check that it reads back as the
    // tree. A change the splicer cannot express (or a parser quirk it did not
    // foresee) makes the whole document be written anew instead, losing the
    // hand-made layout but never a value.
    if (source_->spliceable) {
        try {
            std::string text = Splicer(*source_).splice(root_);
            // The reparse is the last check: a spliced text is kept only if it reads back as the
            // current tree.
            if (same_table(parse_tree(text, source_->file_name), root_)) {
                return text;
            }
        } catch (const LayoutError&) {
        } catch (const TomlParseError&) {
        }
    }
    // A full rewrite keeps the source's line ends and the comments stored on values, but drops
    // comments that belong to no value and the hand-made layout.
    return Writer(source_->eol).document(root_);
}

void TomlDocument::save(const std::filesystem::path& path) {
    // The file is written before the source is replaced, so a failed write throws and leaves
    // source_ as it was, and the next save diffs against the old text again.
    std::string text = to_text();
    write_file_atomically(path, text);
    try {
        // Parsing what was written gives the new baseline, so the next to_text compares against
        // what is on disk.
        TomlTable tree = parse_tree(text, path.string());
        auto source = std::make_shared<Source>();
        init_source(*source, std::move(text), path.string(), std::move(tree));
        source_ = std::move(source);
    } catch (const TomlParseError&) {
        source_.reset();  // unreadable output: the next save writes the file anew
    }
}

// Writes to a hidden temporary in the same directory, syncs it, then renames it over the target,
// so the target holds either the old or the new content; a failure before the rename removes the
// temporary and throws.
void write_file_atomically(const std::filesystem::path& path, const std::string& bytes) {
    const std::filesystem::path directory =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temp_name = (directory / ("." + path.filename().string() + ".tmp-XXXXXX")).string();

    const int fd = ::mkostemp(temp_name.data(), O_CLOEXEC);
    if (fd < 0) {
        throw_file_error("write", path, errno);
    }
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp_name.c_str());
        throw_file_error("write", path, error);
    };

    // mkstemp creates the file 0600: give it the old file's mode, or the usual one.
    struct stat existing {};
    const mode_t mode =
        ::stat(path.c_str(), &existing) == 0 ? existing.st_mode & 07777 : 0666 & ~current_umask();
    if (::fchmod(fd, mode) != 0) {
        fail(errno);
    }

    std::size_t written = 0;
    // Partial writes are continued and interrupted ones retried until every byte is written.
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno);
        }
        written += static_cast<std::size_t>(count);
    }
    if (::fsync(fd) != 0) {
        fail(errno);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp_name.c_str());
        throw_file_error("write", path, error);
    }
    if (::rename(temp_name.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp_name.c_str());
        throw_file_error("write", path, error);
    }
    // Make the rename itself durable.
    const int directory_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failing to open the directory is ignored; the new content is already in place under the
    // final name.
    if (directory_fd >= 0) {
        ::fsync(directory_fd);
        ::close(directory_fd);
    }
}

}  // namespace vorna::config

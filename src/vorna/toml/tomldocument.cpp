// Parsing TOML text into the value tree, scanning its layout, and the TomlDocument members.
#include "tomldocument.h"

#include "fileio.h"
#include "tomlsource.h"
#include "tomlsplice.h"
#include "tomltext.h"

// The only translation unit that includes the TOML parser: it is slow to compile.
#include <tsl/ordered_map.h>
#include <toml.hpp>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

namespace vorna::toml {

namespace detail {

namespace {

using NativeValue = ::toml::basic_value<::toml::preserve_comments, tsl::ordered_map>;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Gives kBom.size() when the text starts with kBom and 0 otherwise. For a text shorter than kBom,
// substr yields the shorter prefix, which cannot match.
std::size_t bom_size(std::string_view text) {
    return text.substr(0, kBom.size()) == kBom ? kBom.size() : 0;
}

// ---------------------------------------------------------------------------
// Parsing

std::string strip_comment_space(const std::string& comment) {
    // Drops exactly one leading space, so " note" becomes "note" and "  note" becomes " note". An
    // empty comment stays empty.
    return !comment.empty() && comment.front() == ' ' ? comment.substr(1) : comment;
}

// Recurses through arrays and tables. Table entries are appended in the order the parser's
// ordered_map yields them, and each value's comments are attached after its content is converted.
TomlValue convert(const NativeValue& native) {
    TomlValue value;
    switch (native.type()) {
        case ::toml::value_t::boolean:
            value = TomlValue(native.as_boolean());
            break;
        case ::toml::value_t::integer:
            value = TomlValue(static_cast<std::int64_t>(native.as_integer()));
            break;
        case ::toml::value_t::floating:
            value = TomlValue(static_cast<double>(native.as_floating()));
            break;
        case ::toml::value_t::string:
            value = TomlValue(native.as_string().str);
            break;
        case ::toml::value_t::array: {
            TomlArray array;
            array.reserve(native.as_array().size());
            for (const NativeValue& element : native.as_array()) {
                array.push_back(convert(element));
            }
            value = TomlValue(std::move(array));
            break;
        }
        case ::toml::value_t::table: {
            TomlTable table;
            for (const auto& [key, element] : native.as_table()) {
                table.entries().emplace_back(key, convert(element));
            }
            value = TomlValue(std::move(table));
            break;
        }
        // Every type not listed above lands here, which includes the date and time kinds. With no
        // region, the text is empty.
        default: {
            // Dates and times keep the exact text they were written with.
            const ::toml::detail::region_base* region = ::toml::detail::get_region(native);
            value = TomlValue(TomlOther{region != nullptr ? region->str() : std::string()});
            break;
        }
    }
    for (const std::string& comment : native.comments()) {
        value.comments.push_back(strip_comment_space(comment));
    }
    return value;
}

// The parser descends recursively into nested arrays and inline tables, and a
// damaged file with a long run of '[' would overflow the stack; our files nest
// a few levels.
constexpr int MAX_NESTING = 128;

// Most digits a prefixed integer may have before the parser's own conversion
// goes wrong: hexadecimal and octal above the signed 64-bit range are
// silently clamped, and the binary conversion overflows (undefined
// behaviour) once it passes its 62nd digit, leading zeros included.
constexpr std::size_t MAX_HEX_DIGITS = 16;
// 21 octal digits hold 63 bits, so after leading zeros are stripped, every 21-digit octal value
// fits the signed range.
constexpr std::size_t MAX_OCTAL_DIGITS = 21;
constexpr std::size_t MAX_BINARY_DIGITS = 62;

// These are the characters of a TOML bare key. They tell a literal such as 0x10 apart from the
// same letters inside a key or number, as in a0x1.
bool is_bare_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// Any prefix other than 'b' or 'o' (in practice 'x') falls through to hexadecimal digits.
bool is_digit_of(char prefix, char c) {
    switch (prefix) {
        case 'b':
            return c == '0' || c == '1';
        case 'o':
            return c >= '0' && c <= '7';
        default:
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
}

// True when the prefixed integer's digits (underscores removed) do not fit
// what the parser converts correctly.
bool prefixed_integer_too_long(char prefix, std::string digits) {
    // Binary is checked before zeros are stripped, because leading zeros count toward the 62-digit
    // limit.
    if (prefix == 'b') {
        return digits.size() > MAX_BINARY_DIGITS;
    }
    // When every digit is '0', find_first_not_of gives npos. min clamps it to the size, so the
    // digits become empty and the checks below pass.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (prefix == 'o') {
        return digits.size() > MAX_OCTAL_DIGITS;
    }
    // Sixteen hex digits fit only up to 7fffffffffffffff. For 0x8000000000000000 the front '8' is
    // above '7', so it is refused. Letters a-f and A-F also compare above '7' as characters, which
    // matches their digit values.
    return digits.size() > MAX_HEX_DIGITS ||
           (digits.size() == MAX_HEX_DIGITS && digits.front() > '7');
}

// What makes a text unsafe to hand to the parser.
struct UnsafeText {
    // npos means nothing unsafe was found.
    std::size_t offset = std::string_view::npos;
    std::string what;
};

// The first bracket or brace that opens more than MAX_NESTING levels, or the
// first 0x/0o/0b integer out of range. Strings and comments are skipped; the
// parser reports anything else. A bare key spelled like such an integer is
// refused too: no settings file has one.
UnsafeText find_unsafe_text(std::string_view text) {
    // Depth counts every open bracket, header brackets included. A header closes again on its own
    // line, so only real nesting accumulates.
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A comment runs to its newline. With no newline after it, the rest of the text is comment
        // and the scan ends.
        if (c == '#') {
            i = text.find('\n', i);
            if (i == std::string_view::npos) {
                break;
            }
        } else if (c == '"' || c == '\'') {
            // Three equal quotes open a multi-line string. The closing delimiter is the same one
            // or three quote characters taken from the text.
            const bool multiline = text.compare(i, 3, std::string(3, c)) == 0;
            const std::string_view close = multiline ? text.substr(i, 3) : text.substr(i, 1);
            for (i += close.size(); i < text.size(); ++i) {
                if (c == '"' && text[i] == '\\') {
                    ++i;  // an escaped character, quote or backslash included
                } else if (text.compare(i, close.size(), close) == 0 ||
                           (!multiline && text[i] == '\n')) {
                    break;
                }
            }
            // This leaves i on the last character of the closing delimiter. For an unterminated
            // string i ends past the text, which ends the outer loop and leaves the error to the
            // parser.
            i += close.size() - 1;
        } else if (c == '[' || c == '{') {
            // The 129th unclosed bracket or brace is the one refused.
            if (++depth > MAX_NESTING) {
                return {i, "arrays or inline tables nested deeper than " +
                               std::to_string(MAX_NESTING) + " levels"};
            }
        } else if (c == ']' || c == '}') {
            // Clamping at zero stops stray closers from driving depth negative, which would let
            // deeper nesting later go uncounted.
            depth = std::max(0, depth - 1);
        } else if (c == '0' && i + 1 < text.size() &&
                   (text[i + 1] == 'x' || text[i + 1] == 'o' || text[i + 1] == 'b') &&
                   (i == 0 || !is_bare_key_char(text[i - 1]))) {
            // The parser converts the longest run of the base's digits, even
            // where the text goes on with something else.
            const char prefix = text[i + 1];
            // Underscores are skipped between digits, so 0xFF_FF counts four digits.
            std::size_t end = i + 2;
            std::string digits;
            while (end < text.size() && (text[end] == '_' || is_digit_of(prefix, text[end]))) {
                if (text[end] != '_') {
                    digits += text[end];
                }
                ++end;
            }
            // A prefix with no digits after it, as in 0x alone, is left to the parser to report.
            if (!digits.empty() && prefixed_integer_too_long(prefix, digits)) {
                return {i, "integer literal outside the 64-bit range"};
            }
            // The scan resumes after the digit run, so its digits are not examined again.
            i = end - 1;
        }
    }
    return {};
}

std::string line_note(const std::string& text, std::size_t offset) {
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<long>(offset), '\n');
    return "line " + std::to_string(line) + ", byte offset " + std::to_string(offset);
}

}  // namespace

// The UTF-8 and unsafe-text checks run before the parser, so the parser only sees text that passed
// both. Any parser exception other than bad_alloc becomes a TomlParseError.
TomlTable parse_tree(const std::string& text, const std::string& file_name) {
    const std::size_t bad = invalid_utf8_offset(text);
    if (bad != std::string_view::npos) {
        throw TomlParseError(file_name + ": not valid UTF-8 text (" + line_note(text, bad) + ")");
    }
    const UnsafeText unsafe = find_unsafe_text(text);
    if (unsafe.offset != std::string_view::npos) {
        throw TomlParseError(file_name + ": " + unsafe.what + " (" +
                             line_note(text, unsafe.offset) + ")");
    }
    try {
        std::istringstream stream(text);
        const NativeValue root =
            ::toml::parse<::toml::preserve_comments, tsl::ordered_map>(stream, file_name);
        TomlValue tree = convert(root);
        // A document's root is a table, so as_table is taken on the converted tree.
        return std::move(tree.as_table());
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        // The parser's text names the file and shows the line with a caret.
        std::string message = error.what();
        // The file name is prefixed only when the parser's message does not already contain it.
        if (message.find(file_name) == std::string::npos) {
            message = file_name + ": " + message;
        }
        throw TomlParseError(message);
    }
}

// ---------------------------------------------------------------------------
// Layout

namespace {

// Returns the offset just past the next '\n' at or after `from`, or the text's end when there is
// none.
std::size_t next_line(const std::string& text, std::size_t from) {
    const std::size_t newline = text.find('\n', from);
    return newline == std::string::npos ? text.size() : newline + 1;
}

// Walks the (already validated) text statement by statement with the parser's
// own lexers, recording the byte ranges the value tree does not keep.
void scan_layout(SourceData& source) {
    const std::string& text = source.text;
    ::toml::detail::location loc(source.file_name, text);
    // seek moves the parser's location to a byte offset, and offset reads back where the lexer
    // stopped. Both are measured from the start of the text.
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
    // keys_end starts after the BOM, so an empty root takes key lines there.
    root.keys_end = source.bom;
    // Each key line's statement index is recorded on every node in this chain. Removing a section
    // therefore cuts its key lines as well.
    std::vector<Node*> section_chain{&root};  // root down to the current section
    bool root_has_keys = false;

    std::size_t pos = source.bom;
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
        // The statement is widened back to its line start to include its indentation. It never
        // reaches back into the BOM.
        std::size_t line_begin = pos;
        while (line_begin > source.bom && text[line_begin - 1] != '\n') {
            --line_begin;
        }
        const std::size_t index = source.statements.size();
        seek(pos);

        if (c == '[') {
            const bool array = text.compare(pos, 2, "[[") == 0;
            auto key = array ? ::toml::detail::parse_array_table_key(loc)
                             : ::toml::detail::parse_table_key(loc);
            if (!key) {
                throw LayoutError{};
            }
            const std::vector<::toml::key>& keys = key.unwrap().first;
            const ::toml::detail::region& region = key.unwrap().second;
            // The statement runs from the line start to just past the line end that follows the
            // header, so a comment after the header on that line belongs to it.
            const std::size_t line_end =
                next_line(text, static_cast<std::size_t>(region.last() - region.begin()));
            source.statements.push_back({line_begin, line_end});

            // A header resets the chain to the root, and the root records every header statement.
            section_chain.assign(1, &root);
            root.statements.push_back(index);
            Node* current = &root;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                const bool last = i + 1 == keys.size();
                // map::operator[] creates an empty slot for a name seen for the first time.
                auto& slot = current->children[keys[i]];
                if (!slot) {
                    slot = std::make_unique<Node>();
                    // Leading parts of a header name become IMPLICIT tables, and the last part
                    // becomes HEADER or ARRAY. A node made by an earlier statement keeps its form,
                    // except for the promotion below.
                    slot->form = !last ? Node::Form::IMPLICIT
                                       : (array ? Node::Form::ARRAY : Node::Form::HEADER);
                }
                Node* child = slot.get();
                child->statements.push_back(index);
                section_chain.push_back(child);
                if (last && !array) {
                    // For example, [a.b] makes a IMPLICIT, and a later [a] turns it into HEADER.
                    if (child->form == Node::Form::IMPLICIT) {
                        child->form = Node::Form::HEADER;  // [a] after [a.b]
                    }
                    // New keys of this table go right after its header until key lines move
                    // keys_end further.
                    child->keys_end = line_end;
                }
                if (last && array) {
                    // Each [[a.b]] header adds one HEADER element, which takes the keys that
                    // follow.
                    auto element = std::make_unique<Node>();
                    element->form = Node::Form::HEADER;
                    element->keys_end = line_end;
                    child->elements.push_back(std::move(element));
                }
                // Passing through an array of tables descends into its latest entry, so [[a]]
                // followed by [a.b] puts b under the last entry of a.
                if (child->form == Node::Form::ARRAY) {
                    if (child->elements.empty()) {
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

        auto key = ::toml::detail::parse_key(loc);
        if (!key) {
            throw LayoutError{};
        }
        const std::vector<::toml::key>& keys = key.unwrap().first;
        std::size_t p = skip_blanks(offset());
        // Any shape the lexers do not accept throws LayoutError. init_source then leaves the
        // document unspliceable, and it is written anew.
        if (p >= text.size() || text[p] != '=') {
            throw LayoutError{};
        }
        const std::size_t value_begin = skip_blanks(p + 1);
        seek(value_begin);
        if (!::toml::detail::parse_value<NativeValue>(loc)) {
            throw LayoutError{};
        }
        const std::size_t value_end = offset();
        // The statement extends to the end of the value's line, so a trailing comment on that line
        // is cut along with the key.
        const std::size_t line_end = next_line(text, value_end);
        source.statements.push_back({line_begin, line_end});
        // The bytes before the key are kept as the indent reused for new key lines in the same
        // table.
        const std::string indent = text.substr(line_begin, pos - line_begin);

        for (Node* node : section_chain) {
            node->statements.push_back(index);
        }
        Node* current = section_chain.back();
        // This becomes true only when a key line stands before any header.
        root_has_keys = root_has_keys || current == &root;
        // keys_end follows the last key line, so an added key goes after the table's existing keys
        // and never after its sub-sections.
        current->keys_end = line_end;
        current->keys_indent = indent;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto& slot = current->children[keys[i]];
            // The last key part becomes an INLINE node covering the value's byte range.
            if (i + 1 == keys.size()) {
                slot = std::make_unique<Node>();
                slot->form = Node::Form::INLINE;
                slot->value_begin = value_begin;
                slot->value_end = value_end;
                slot->statements.push_back(index);
                break;
            }
            // Each leading part of a dotted key gets a DOTTED node carrying its prefix within the
            // section. For example, b.c.d = 1 gives b with prefix [b] and c with prefix [b, c].
            if (!slot) {
                slot = std::make_unique<Node>();
                slot->form = Node::Form::DOTTED;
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
        // A text with no statements takes new root keys at its end.
        if (source.statements.empty()) {
            root.keys_end = text.size();
            return;
        }
        // The walk goes back from the first statement over lines whose first non-blank character
        // is '#', and stops at a blank line or any other line. For "# intro\n[a]\n", keys_end
        // becomes 0, so new root keys go above the comment that leads into [a].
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
    // For "a = 1\r\n" the newline is at 6 and byte 5 is '\r', so the eol is CRLF. A text without a
    // newline gets "\n".
    const bool crlf =
        newline != std::string::npos && newline > 0 && source.text[newline - 1] == '\r';
    source.eol = crlf ? "\r\n" : "\n";
    // spliceable is set only when the scan finishes. A LayoutError or parser exception leaves it
    // false, so edits make the whole document be written anew.
    try {
        scan_layout(source);
        source.spliceable = true;
    } catch (const LayoutError&) {
    } catch (const ::toml::exception&) {
    }
}

}  // namespace

}  // namespace detail

// ---------------------------------------------------------------------------
// TomlDocument

struct TomlDocument::Source : detail::SourceData {};

TomlDocument::TomlDocument() = default;
TomlDocument::TomlDocument(TomlTable root) : root_(std::move(root)) {}
// Copies share the same immutable Source through the shared_ptr. Each copy has its own root_.
TomlDocument::TomlDocument(const TomlDocument&) = default;
TomlDocument& TomlDocument::operator=(const TomlDocument&) = default;
TomlDocument::TomlDocument(TomlDocument&&) noexcept = default;
TomlDocument& TomlDocument::operator=(TomlDocument&&) noexcept = default;
TomlDocument::~TomlDocument() = default;

// root_ receives a copy of the parsed tree for callers to edit, while the tree itself becomes the
// baseline that edits are diffed against.
TomlDocument TomlDocument::parse(const std::string& text, const std::string& file_name) {
    TomlTable tree = detail::parse_tree(text, file_name);
    TomlDocument document(tree);
    auto source = std::make_shared<Source>();
    detail::init_source(*source, text, file_name, std::move(tree));
    document.source_ = std::move(source);
    return document;
}

TomlDocument TomlDocument::load(const std::filesystem::path& path) {
    return parse(detail::read_file(path), path.string());
}

const TomlTable& TomlDocument::root() const {
    return root_;
}

TomlTable& TomlDocument::root() {
    return root_;
}

// A built document has no source text, so it is written anew with "\n" line ends.
std::string TomlDocument::to_text() const {
    if (!source_) {
        return detail::Writer("\n").document(root_);
    }
    return detail::edited_text(*source_, root_);
}

// The write comes first. If it throws, source_ is untouched. After a successful write, the written
// text is parsed again to become the new source and baseline.
void TomlDocument::save(const std::filesystem::path& path) {
    std::string text = to_text();
    write_file_atomically(path, text);
    try {
        TomlTable tree = detail::parse_tree(text, path.string());
        auto source = std::make_shared<Source>();
        detail::init_source(*source, std::move(text), path.string(), std::move(tree));
        source_ = std::move(source);
    } catch (const TomlParseError&) {
        source_.reset();  // unreadable output: the next save writes the file anew
    }
}

}  // namespace vorna::toml

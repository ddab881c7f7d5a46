// A parsed document's text and the layout scanned from it, shared by the scanner and the splicer.
#pragma once

#include "tomlvalue.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vorna::toml::detail {

// ---------------------------------------------------------------------------
// Layout: where each value of a parsed text stands

// One line-based statement of the text: a [header], [[header]] or key = value,
// from the start of its first line to after the line end that follows it.
struct Statement {
    std::size_t line_begin = 0;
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
    std::size_t value_begin = 0;  // INLINE
    std::size_t value_end = 0;
    std::size_t keys_end = 0;  // ROOT, HEADER, DOTTED: where a new key line goes
    std::string keys_indent;
    std::vector<std::string> dotted_prefix;  // DOTTED: its key within its section
    std::vector<std::size_t> statements;     // of the whole subtree, in text order
    std::map<std::string, std::unique_ptr<Node>> children;
    std::vector<std::unique_ptr<Node>> elements;  // ARRAY

    bool is_table() const {
        return form == Form::ROOT || form == Form::HEADER || form == Form::DOTTED ||
               form == Form::IMPLICIT;
    }
};

// Thrown when the layout or a splice cannot be worked out; the document is
// then written anew instead.
struct LayoutError {};

// A parsed text and the layout worked out from it.
struct SourceData {
    std::string text;
    std::string file_name;
    std::string eol;
    std::size_t bom = 0;
    TomlTable baseline;       // the tree as parsed from `text`
    bool spliceable = false;  // the layout below was worked out
    std::vector<Statement> statements;
    Node root;
};

// Parses `text` into the value tree; `file_name` names the source in error
// texts. Throws TomlParseError. Lives in tomldocument.cpp, the one unit that
// includes the TOML parser.
TomlTable parse_tree(const std::string& text, const std::string& file_name);

}  // namespace vorna::toml::detail

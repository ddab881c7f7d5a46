#pragma once

#include "tomlvalue.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace vorna::toml {

// A file that is not valid TOML or not UTF-8. what() names the file and the
// line, with the offending line and a caret under the fault.
class TomlParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that cannot be read or written.
class TomlFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A TOML document as the system edits it: the tree of values (`root()`) plus,
// for a document read from text, that text and where each value stood in it.
//
// `to_text()` of a parsed document rewrites only what changed since it was
// parsed: a changed value is replaced in place, a new key goes at the end of
// its table, a new table or array-of-tables entry after the last section of
// its kind, and a removed one is cut out; every other byte (comments, blank
// lines, spacing, key order, unknown keys and tables) stays as it was. A built
// document is written anew, tables and keys in tree order, each value's
// `comments` above its key.
class TomlDocument {
public:
    TomlDocument();                         // an empty built document
    explicit TomlDocument(TomlTable root);  // a built document
    TomlDocument(const TomlDocument&);
    TomlDocument& operator=(const TomlDocument&);
    TomlDocument(TomlDocument&&) noexcept;
    TomlDocument& operator=(TomlDocument&&) noexcept;
    ~TomlDocument();

    // Parses `text`; `file_name` names the source in error texts.
    // Throws TomlParseError.
    static TomlDocument parse(const std::string& text, const std::string& file_name);

    // Reads and parses a whole file. Throws TomlFileError or TomlParseError.
    static TomlDocument load(const std::filesystem::path& path);

    const TomlTable& root() const;
    TomlTable& root();

    std::string to_text() const;

    // Writes `to_text()` over `path` atomically: a temporary file beside it is
    // written, flushed and renamed over the target. Throws TomlFileError.
    // Afterwards the document treats the written text as its source, so the
    // next save again changes only what changed since this one.
    void save(const std::filesystem::path& path);

private:
    struct Source;
    TomlTable root_;
    std::shared_ptr<const Source> source_;  // absent for a built document
};

// Writes `bytes` over `path` atomically and durably (temporary file beside it, flush,
// rename, flush of the folder).
// Throws TomlFileError.
void write_file_atomically(const std::filesystem::path& path, const std::string& bytes);

}  // namespace vorna::toml

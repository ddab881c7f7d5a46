// TOML text of values and built documents, UTF-8 checks and NaN-aware comparison.
#pragma once

#include "tomlvalue.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorna::toml::detail {

// Offset of the first byte that does not start a valid UTF-8 sequence, or npos.
std::size_t invalid_utf8_offset(std::string_view s);

bool is_table_array(const TomlValue& value);

// Values written as [table] or [[table]] sections rather than as `key = value`.
bool is_section_value(const TomlValue& value);

std::string key_text(const std::string& key);
std::string dotted_key_text(const std::vector<std::string>& keys);
std::string literal_text(const TomlValue& value);

// Writes keys, comments and sections with a given line end.
class Writer {
public:
    explicit Writer(std::string eol) : eol_(std::move(eol)) {}

    const std::string& eol() const { return eol_; }

    void append_comments(std::string& out, const std::vector<std::string>& comments,
                         const std::string& indent) const;
    void append_key_line(std::string& out, const std::string& key_path, const TomlValue& value,
                         const std::string& indent) const;
    void append_plain_keys(std::string& out, const TomlTable& table) const;

    // Appends the sections of `value` (a table or an array of tables) at `path`,
    // one text block per section.
    void collect_sections(std::vector<std::string>& blocks, std::vector<std::string>& path,
                          const TomlValue& value) const;
    void collect_array_element(std::vector<std::string>& blocks, std::vector<std::string>& path,
                               const TomlValue& element,
                               const std::vector<std::string>& array_comments) const;
    void collect_child_sections(std::vector<std::string>& blocks, std::vector<std::string>& path,
                                const TomlTable& table) const;

    // Sections are separated by one blank line.
    std::string join(const std::vector<std::string>& blocks) const;

    std::string document(const TomlTable& root) const;

private:
    static inline const std::vector<std::string> kNoComments;
    std::string eol_;
};

// Like ==, but a NaN equals a NaN and -0.0 differs from 0.0, so that a value
// read from a file compares equal to itself and every visible change counts.
bool same_value(const TomlValue& a, const TomlValue& b);
bool same_table(const TomlTable& a, const TomlTable& b);

}  // namespace vorna::toml::detail

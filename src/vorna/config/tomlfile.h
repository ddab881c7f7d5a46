#pragma once

#include "vorna/toml/tomldocument.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vorna::config {

// What the settings and list files share: one TOML file, its live document,
// and one lock held inside every operation (workers read settings while the
// UI changes them).
class TomlFile {
public:
    TomlFile(const TomlFile&) = delete;
    TomlFile& operator=(const TomlFile&) = delete;
    virtual ~TomlFile() = default;

    const std::filesystem::path& file_path() const { return path_; }

    // A copy of the live document.
    toml::TomlDocument document() const;

protected:
    explicit TomlFile(std::filesystem::path path);

    // Loads the file when it exists, otherwise `create()` makes the defaults.
    // A file that exists but cannot be read or parsed is logged, moved aside as
    // "{name}.damaged-{yymmdd_HHMMSS}" so nothing is lost, and replaced by the
    // defaults: the application must start whatever the file holds.
    void open(const std::function<toml::TomlDocument()>& create);

    // Reads and parses the whole file. Throws toml::TomlFileError or toml::TomlParseError.
    toml::TomlDocument load_file() const;
    // Writes the live document over the file atomically. Throws toml::TomlFileError.
    void save_file();

    // The value at `path` (table keys) of the live document, or nullptr.
    const toml::TomlValue* find(const std::vector<std::string>& path) const;

    // Logs once per key that the file lacks a key (or holds it with the wrong
    // type) and that its default is used.
    void warn_missing(const std::vector<std::string>& path) const;

    // Lookups that fall back to `fallback` (with warn_missing) when the key is
    // absent or of another type. Callers hold `mutex_`.
    bool get_bool(const std::vector<std::string>& path, bool fallback) const;
    std::int64_t get_int(const std::vector<std::string>& path, std::int64_t fallback) const;
    double get_float(const std::vector<std::string>& path, double fallback) const;
    std::string get_string(const std::vector<std::string>& path, const std::string& fallback) const;

    // The table at `path`, created (empty, at the end of its parent) when missing.
    toml::TomlTable& ensure_table(const std::vector<std::string>& path);

    QString file_name() const;

    mutable std::recursive_mutex mutex_;
    toml::TomlDocument toml_document_;

private:
    std::filesystem::path path_;
    mutable std::set<std::string> warned_keys_;
};

// TOML text <-> Qt text.
inline QString qtext(const std::string& s) {
    return QString::fromStdString(s);
}
inline std::string utf8(const QString& s) {
    return s.toStdString();
}

}  // namespace vorna::config

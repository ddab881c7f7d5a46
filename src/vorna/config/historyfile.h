#pragma once

#include "tomlfile.h"

#include <QStringList>

namespace vorna::config {

// "history.toml": per input field, the values the operator typed, oldest
// first, at most HISTORY_LIMIT after a change. Saved on every change.
class HistoryFile : public TomlFile {
public:
    static constexpr int HISTORY_LIMIT = 20;

    explicit HistoryFile(const std::filesystem::path& root_dir);

    toml::TomlDocument load_toml_file() const;
    void save_toml_file();

    // The field's values, oldest first. A field that is not in the file yet is
    // registered with an empty list (and the file saved).
    QStringList get_list(const QString& key);
    // The most recent value, or "" when there is none.
    QString get_last(const QString& key);
    // Records that `value` was typed into the field: an entry equal to it
    // regardless of letter case moves to the end, otherwise the value is
    // appended; the oldest entry goes when the list grows past the limit.
    void append_list(const QString& key, const QString& value);

private:
    QStringList list_locked(const QString& key);
};

}  // namespace vorna::config

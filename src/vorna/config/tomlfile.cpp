/*
 * Holds one TOML file's parsed document. open() fills it from disk, or from the caller's defaults
 * when the file is missing or unreadable, and save_file() writes it back. Lookups walk nested
 * tables by a key path. The typed getters fall back to a caller's value and log each missing key
 * once through warn_missing. document() and open() take the recursive mutex themselves; find, the
 * getters, ensure_table and save_file do not lock, so subclasses call them with the mutex held.
 */
#include "tomlfile.h"

#include "vorna/common/runlog.h"

#include <QDateTime>

#include <system_error>

namespace vorna::config {
namespace {

// Renders a key path for log text: for example {"net", "port"} becomes "net.port", and an empty
// path becomes an empty string.
std::string joined(const std::vector<std::string>& path) {
    std::string text;
    for (const auto& key : path) {
        if (!text.empty()) {
            text += '.';
        }
        text += key;
    }
    return text;
}

}  // namespace

TomlFile::TomlFile(std::filesystem::path path) : path_(std::move(path)) {}

toml::TomlDocument TomlFile::document() const {
    // Copying under the lock keeps a caller from seeing the document halfway through a change made
    // on another thread.
    std::lock_guard lock(mutex_);
    return toml_document_;
}

QString TomlFile::file_name() const {
    return QString::fromStdString(path_.filename().string());
}

void TomlFile::open(const std::function<toml::TomlDocument()>& create) {
    std::lock_guard lock(mutex_);
    std::error_code error;
    // With an error code, exists() returns false instead of throwing when the check itself fails,
    // so that case also takes the defaults.
    if (!std::filesystem::exists(path_, error)) {
        toml_document_ = create();
        return;
    }
    try {
        toml_document_ = load_file();
        return;
    } catch (const std::exception& e) {
        // Keep the damaged file for the operator or service engineer, start
        // with the defaults.
        const auto stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd_HHmmss"));
        // The suffix is appended to the full name, extension included, so the renamed file no
        // longer matches the path that open() looks for on the next start.
        auto aside = path_;
        aside += ".damaged-" + stamp.toStdString();
        std::filesystem::rename(path_, aside, error);
        const QString where = error ? QStringLiteral("Файл не удалось переместить: %1")
                                          .arg(QString::fromStdString(error.message()))
                                    : QStringLiteral("Файл перемещен в %1")
                                          .arg(QString::fromStdString(aside.filename().string()));
        vorna::log::error(
            QStringLiteral("Ошибка чтения файла %1, используются значения по умолчанию. %2\n%3")
                .arg(file_name(), where, QString::fromUtf8(e.what())));
    }
    // Reached only after a failed load, whether or not the rename worked.
    toml_document_ = create();
}

toml::TomlDocument TomlFile::load_file() const {
    return toml::TomlDocument::load(path_);
}

void TomlFile::save_file() {
    toml_document_.save(path_);
}

const toml::TomlValue* TomlFile::find(const std::vector<std::string>& path) const {
    // Each key but the last must name a table; the last may hold any kind of value. An empty path
    // leaves value null and returns nullptr.
    const toml::TomlTable* table = &toml_document_.root();
    const toml::TomlValue* value = nullptr;
    for (size_t i = 0; i < path.size(); ++i) {
        value = table->find(path[i]);
        if (value == nullptr) {
            return nullptr;
        }
        if (i + 1 < path.size()) {
            if (!value->is_table()) {
                return nullptr;
            }
            table = &value->as_table();
        }
    }
    return value;
}

void TomlFile::warn_missing(const std::vector<std::string>& path) const {
    const auto key = joined(path);
    // insert() reports true only for a key not yet in the set, so repeated lookups of the same
    // absent key log once per object.
    if (warned_keys_.insert(key).second) {
        vorna::log::warning(
            QStringLiteral(
                "В файле %1 нет ключа %2 нужного типа, используется значение по умолчанию")
                .arg(file_name(), QString::fromStdString(key)));
    }
}

bool TomlFile::get_bool(const std::vector<std::string>& path, bool fallback) const {
    const toml::TomlValue* value = find(path);
    if (value != nullptr && value->is_boolean()) {
        return value->as_boolean();
    }
    warn_missing(path);
    return fallback;
}

std::int64_t TomlFile::get_int(const std::vector<std::string>& path, std::int64_t fallback) const {
    const toml::TomlValue* value = find(path);
    if (value != nullptr && value->is_integer()) {
        return value->as_integer();
    }
    warn_missing(path);
    return fallback;
}

double TomlFile::get_float(const std::vector<std::string>& path, double fallback) const {
    const toml::TomlValue* value = find(path);
    if (value != nullptr && value->is_float()) {
        return value->as_float();
    }
    // An integer is accepted where a float is wanted, so 3 reads as 3.0; get_int does not accept
    // the reverse.
    if (value != nullptr && value->is_integer()) {
        return static_cast<double>(value->as_integer());
    }
    warn_missing(path);
    return fallback;
}

std::string TomlFile::get_string(const std::vector<std::string>& path,
                                 const std::string& fallback) const {
    const toml::TomlValue* value = find(path);
    if (value != nullptr && value->is_string()) {
        return value->as_string();
    }
    warn_missing(path);
    return fallback;
}

toml::TomlTable& TomlFile::ensure_table(const std::vector<std::string>& path) {
    toml::TomlTable* table = &toml_document_.root();
    for (const auto& key : path) {
        toml::TomlValue* value = table->find(key);
        // A key that holds a value of another kind is overwritten by an empty table, and an
        // existing table is reused as it stands; an empty path returns the root.
        if (value == nullptr || !value->is_table()) {
            value = &table->set(key, toml::TomlTable{});
        }
        table = &value->as_table();
    }
    return *table;
}

}  // namespace vorna::config

/*
 * Keeps the operator's typed values per input field as arrays of strings under the INPUT table of
 * history.toml. Every public method takes mutex_ and then works through list_locked, ensure_table
 * and save_file, so a read and the save that may follow it happen under one lock. get_list and
 * get_last only read, except that an unknown field is registered and saved. append_list rebuilds
 * the field's whole array from the list it read and saves the file on every call.
 */
#include "historyfile.h"

#include "vorna/common/runlog.h"

namespace vorna::config {
namespace {
constexpr const char* INPUT = "INPUT";
}

HistoryFile::HistoryFile(const std::filesystem::path& root_dir)
    : TomlFile(root_dir / "history.toml") {
    // When the file is missing, a document holding only an empty INPUT table is built; a failed
    // write is only logged, and the document is returned and used in memory anyway.
    open([this] {
        toml::TomlTable root;
        root.set(INPUT, toml::TomlTable{});
        toml::TomlDocument document(std::move(root));
        try {
            document.save(file_path());
        } catch (const toml::TomlFileError& e) {
            vorna::log::failure(QStringLiteral("Ошибка записи файла %1").arg(file_name()), e);
        }
        return document;
    });
}

toml::TomlDocument HistoryFile::load_toml_file() const {
    return load_file();
}

void HistoryFile::save_toml_file() {
    std::lock_guard lock(mutex_);
    save_file();
}

// The caller must hold mutex_. A key whose value is not an array gives an empty list and a
// warning, and the value in the file is left as it is.
QStringList HistoryFile::list_locked(const QString& key) {
    toml::TomlTable& input = ensure_table({INPUT});
    const toml::TomlValue* value = input.find(utf8(key));
    if (value == nullptr) {
        // Asking for a field's history registers the field in the file.
        input.set(utf8(key), toml::TomlArray{});
        save_file();
        return {};
    }
    QStringList list;
    if (value->is_array()) {
        for (const toml::TomlValue& item : value->as_array()) {
            // Only texts are history; anything else a hand edit left is skipped.
            if (item.is_string()) {
                list.append(qtext(item.as_string()));
            }
        }
    } else {
        warn_missing({INPUT, utf8(key)});
    }
    return list;
}

QStringList HistoryFile::get_list(const QString& key) {
    std::lock_guard lock(mutex_);
    return list_locked(key);
}

QString HistoryFile::get_last(const QString& key) {
    std::lock_guard lock(mutex_);
    const QStringList list = list_locked(key);
    return list.isEmpty() ? QString() : list.last();
}

void HistoryFile::append_list(const QString& key, const QString& value) {
    std::lock_guard lock(mutex_);
    QStringList list = list_locked(key);
    // Example: with the list ["Abc", "x"] and the value "ABC", "Abc" moves to the end, giving
    // ["x", "Abc"]; the old spelling is kept, not the new one.
    const QString folded = value.toLower();
    bool moved = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].toLower() == folded) {
            list.append(list.takeAt(i));
            moved = true;
            break;
        }
    }
    if (!moved) {
        list.append(value);
    }
    // At most one entry is dropped per call, so a list made longer than HISTORY_LIMIT by hand
    // shrinks by one entry on each append.
    if (list.size() > HISTORY_LIMIT) {
        list.removeFirst();
    }
    toml::TomlArray array;
    for (const QString& item : list) {
        array.emplace_back(utf8(item));
    }
    ensure_table({INPUT}).set(utf8(key), std::move(array));
    save_file();
}

}  // namespace vorna::config

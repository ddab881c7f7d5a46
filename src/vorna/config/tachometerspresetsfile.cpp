/*
 * Stores the tachometer presets as an array of tables under "preset" in tachometers.toml. It
 * converts between that TOML form, the TachometerPreset struct and the QVariantMap the UI uses.
 * Reading from the file is lenient, so a malformed preset or entry turns into defaults, while
 * from_map is strict and throws. The preset methods change only the in-memory document under
 * mutex_, and nothing reaches disk until save_toml_file. edit_preset changes the existing tables
 * in place, so keys added by hand survive the next save.
 */
#include "tachometerspresetsfile.h"

#include "configfile.h"
#include "valueconversion.h"
#include "vorna/common/runlog.h"

#include <limits>
#include <optional>
#include <stdexcept>

namespace vorna::config {
namespace {

constexpr const char* PRESET = "preset";

// Builds the file's form of a preset: a name and a tachometers array of {enabled, side, sensor}
// tables, in entry order.
toml::TomlTable preset_table(const TachometerPreset& preset) {
    toml::TomlArray tachometers;
    for (const TachometerEntry& entry : preset.tachometers) {
        toml::TomlTable table;
        table.set("enabled", entry.enabled);
        table.set("side", entry.side);
        table.set("sensor", entry.sensor);
        tachometers.emplace_back(std::move(table));
    }
    toml::TomlTable table;
    table.set("name", utf8(preset.name));
    table.set("tachometers", std::move(tachometers));
    return table;
}

// An entry's value converted, or the fallback's (disabled, side 0, channel 0)
// when it is missing or cannot be converted.
bool entry_flag(const toml::TomlTable& fields, const char* key) {
    const toml::TomlValue* value = fields.find(key);
    // A missing key and a value that file_boolean cannot convert both give false.
    return value != nullptr && file_boolean(*value).value_or(false);
}

int entry_index(const toml::TomlTable& fields, const char* key) {
    const toml::TomlValue* value = fields.find(key);
    const std::optional<std::int64_t> number =
        value != nullptr ? file_integer(*value) : std::nullopt;
    // Values outside the range of int also give 0, so a hand-typed 5000000000 becomes 0 instead of
    // being cut down to some other number.
    if (!number || *number < std::numeric_limits<int>::min() ||
        *number > std::numeric_limits<int>::max()) {
        return 0;
    }
    return static_cast<int>(*number);
}

// Reads what a hand-edited preset holds.
TachometerPreset preset_from_table(const toml::TomlTable& table) {
    TachometerPreset preset;
    const toml::TomlValue* name = table.find("name");
    // A missing name, or one that is not a string, reads as an empty name.
    preset.name = name != nullptr && name->is_string() ? qtext(name->as_string()) : QString();
    const toml::TomlValue* tachometers = table.find("tachometers");
    if (tachometers == nullptr || !tachometers->is_array()) {
        return preset;
    }
    // A list item that is not a table still adds a default entry, so each entry keeps the position
    // of its tachometer index.
    for (const toml::TomlValue& item : tachometers->as_array()) {
        TachometerEntry entry;
        if (item.is_table()) {
            const toml::TomlTable& fields = item.as_table();
            entry.enabled = entry_flag(fields, "enabled");
            entry.side = entry_index(fields, "side");
            entry.sensor = entry_index(fields, "sensor");
        }
        preset.tachometers.push_back(entry);
    }
    return preset;
}

}  // namespace

QVariantMap TachometerPreset::to_map() const {
    QVariantList entries;
    for (const TachometerEntry& entry : tachometers) {
        entries.append(QVariantMap{{QStringLiteral("enabled"), entry.enabled},
                                   {QStringLiteral("side"), entry.side},
                                   {QStringLiteral("sensor"), entry.sensor}});
    }
    return {{QStringLiteral("name"), name}, {QStringLiteral("tachometers"), entries}};
}

TachometerPreset TachometerPreset::from_map(const QVariantMap& map) {
    TachometerPreset preset;
    // Every field goes through required() and the conversion helpers, so a missing or
    // unconvertible value aborts the whole conversion with the exception the header names.
    preset.name = required(map, QStringLiteral("name")).toString();
    for (const QVariant& item : required(map, QStringLiteral("tachometers")).toList()) {
        // An item that is not a map becomes an empty QVariantMap, so its required() lookups fail.
        const QVariantMap fields = item.toMap();
        TachometerEntry entry;
        entry.enabled = to_boolean(required(fields, QStringLiteral("enabled")));
        entry.side = static_cast<int>(to_integer(required(fields, QStringLiteral("side"))));
        entry.sensor = static_cast<int>(to_integer(required(fields, QStringLiteral("sensor"))));
        preset.tachometers.push_back(entry);
    }
    return preset;
}

TachometersPresetsFile::TachometersPresetsFile(const std::filesystem::path& root_dir)
    : TomlFile(root_dir / "tachometers.toml") {
    // create_toml_file is the builder handed to open() for the case where the document must be
    // created.
    open([this] { return create_toml_file(); });
}

toml::TomlDocument TachometersPresetsFile::load_toml_file() const {
    return load_file();
}

void TachometersPresetsFile::replace_document(toml::TomlDocument document) {
    std::lock_guard lock(mutex_);
    toml_document_ = std::move(document);
}

void TachometersPresetsFile::save_toml_file() {
    std::lock_guard lock(mutex_);
    save_file();
}

TachometerPreset TachometersPresetsFile::default_preset() {
    // Two entries per side, with the ones on channels 0 and 2 enabled.
    return {QStringLiteral("Базовый пресет"),
            {{true, 0, 0}, {false, 0, 1}, {true, 1, 2}, {false, 1, 3}}};
}

TachometerPreset TachometersPresetsFile::fallback_preset() {
    TachometerPreset preset{QStringLiteral("Нет"), {}};
    // One default entry (disabled, side 0, sensor 0) per tachometer name, so the fallback always
    // has as many entries as TACHOMETER_NAMES.
    preset.tachometers.resize(static_cast<size_t>(ConfigFile::TACHOMETER_NAMES.size()));
    return preset;
}

toml::TomlDocument TachometersPresetsFile::create_toml_file() {
    // Returns the default document without making it the live one; the caller decides whether to
    // install it.
    std::lock_guard lock(mutex_);
    toml::TomlTable root;
    root.set(PRESET, toml::TomlArray{toml::TomlValue(preset_table(default_preset()))});
    toml::TomlDocument document(std::move(root));
    // A failed write is only logged; the default document is still returned, so the program can
    // run with it.
    try {
        document.save(file_path());
    } catch (const toml::TomlFileError& e) {
        vorna::log::failure(QStringLiteral("Ошибка записи файла %1").arg(file_name()), e);
    }
    return document;
}

// Both overloads give null when "preset" is missing or is not an array, for instance after a hand
// edit; every caller treats null as an empty list.
const toml::TomlArray* TachometersPresetsFile::presets() const {
    const toml::TomlValue* value = toml_document_.root().find(PRESET);
    return value != nullptr && value->is_array() ? &value->as_array() : nullptr;
}

toml::TomlArray* TachometersPresetsFile::presets() {
    toml::TomlValue* value = toml_document_.root().find(PRESET);
    return value != nullptr && value->is_array() ? &value->as_array() : nullptr;
}

TachometerPreset TachometersPresetsFile::get_preset(int index) const {
    std::lock_guard lock(mutex_);
    const toml::TomlArray* list = presets();
    if (list == nullptr || index < 0 || index >= static_cast<int>(list->size()) ||
        !(*list)[index].is_table()) {
        return fallback_preset();
    }
    return preset_from_table((*list)[index].as_table());
}

void TachometersPresetsFile::create_preset(const TachometerPreset& preset) {
    std::lock_guard lock(mutex_);
    toml::TomlArray* list = presets();
    if (list == nullptr) {
        // The array is made on first use, and it replaces a "preset" key that holds something
        // other than an array.
        list = &toml_document_.root().set(PRESET, toml::TomlArray{}).as_array();
    }
    list->emplace_back(preset_table(preset));
}

bool TachometersPresetsFile::edit_preset(int index, const TachometerPreset& preset) {
    std::lock_guard lock(mutex_);
    toml::TomlArray* list = presets();
    if (list == nullptr || index < 0 || index >= static_cast<int>(list->size())) {
        return false;
    }
    // A slot that is not a table has no keys to keep, so it is replaced whole.
    if (!(*list)[index].is_table()) {
        (*list)[index] = preset_table(preset);
        return true;
    }
    // Edit in place, so keys a person added to the preset by hand stay.
    toml::TomlTable& table = (*list)[index].as_table();
    table.set("name", utf8(preset.name));
    toml::TomlValue* tachometers = table.find("tachometers");
    if (tachometers == nullptr || !tachometers->is_array()) {
        tachometers = &table.set("tachometers", toml::TomlArray{});
    }
    toml::TomlArray& entries = tachometers->as_array();
    // Resizing cuts surplus entries or adds empty values, which the loop below turns into tables;
    // entries that remain keep their extra keys.
    entries.resize(preset.tachometers.size());
    for (size_t i = 0; i < preset.tachometers.size(); ++i) {
        if (!entries[i].is_table()) {
            entries[i] = toml::TomlTable{};
        }
        toml::TomlTable& entry = entries[i].as_table();
        entry.set("enabled", preset.tachometers[i].enabled);
        entry.set("side", preset.tachometers[i].side);
        entry.set("sensor", preset.tachometers[i].sensor);
    }
    return true;
}

bool TachometersPresetsFile::delete_preset(int index) {
    std::lock_guard lock(mutex_);
    toml::TomlArray* list = presets();
    if (list == nullptr || index < 0 || index >= static_cast<int>(list->size())) {
        return false;
    }
    // Later presets move down by one, so an index a caller holds past `index` now names the next
    // preset.
    list->erase(list->begin() + index);
    return true;
}

QStringList TachometersPresetsFile::preset_names() const {
    std::lock_guard lock(mutex_);
    QStringList names;
    if (const toml::TomlArray* list = presets()) {
        for (const toml::TomlValue& item : *list) {
            // An item that is not a table gives an empty name, so each name keeps the index that
            // get_preset uses.
            names.append(item.is_table() ? preset_from_table(item.as_table()).name : QString());
        }
    }
    return names;
}

}  // namespace vorna::config

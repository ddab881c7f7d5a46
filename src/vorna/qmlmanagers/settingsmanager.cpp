/*
 * Lets the UI read the global settings file and tachometer presets file and write changes to them.
 * Each getter queries config::config_file() or tachometer_presets_file() anew. Most writers wrap
 * the store call in try/catch and log failures, so the UI keeps running. The only state held here
 * is external_drive_list_, which driveList() refills. allSettings and changeSettings translate
 * drive indices against it, so those indices only mean something after driveList has been read.
 */
#include "settingsmanager.h"

#include "drivelist.h"

#include <vorna/common/decimal.h>
#include <vorna/common/runlog.h>
#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>
#include <vorna/config/tachometerspresetsfile.h>

#include <cmath>
#include <exception>

namespace vorna::managers {

using config::ConfigFile;

namespace {

// Copies any iterable into a QVariantList, wrapping each item in a QVariant.
template <class List>
QVariantList variant_list(const List& list) {
    QVariantList result;
    for (const auto& item : list) {
        result.append(item);
    }
    return result;
}

// Gives one inner QVariantList of doubles per side, in the order all_coefficients returns them.
QVariantList coefficient_lists() {
    QVariantList sides;
    for (const QList<double>& side : config::config_file().all_coefficients()) {
        sides.append(QVariant(variant_list(side)));
    }
    return sides;
}

// The whole number a map value holds, or nothing (absent, text, fraction).
std::optional<qint64> whole_number(const QVariant& value) {
    // ok is false when the variant cannot convert to a double at all.
    bool ok = false;
    const double number = value.toDouble(&ok);
    // Rejects NaN and infinity, and any value with a fraction. For example, 2.5 differs from
    // trunc(2.5) = 2 and is refused, while 3.0 yields 3.
    if (!ok || !std::isfinite(number) || number != std::trunc(number)) {
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

}  // namespace

SettingsManager::SettingsManager(QCoreApplication* application, QObject* parent)
    : QObject(parent), application_(application) {}

QString SettingsManager::savePath() const {
    return config::config_file().save_path();
}

QVariant SettingsManager::driveName() const {
    const std::optional<QString> drive = config::config_file().external_drive();
    return drive ? QVariant(*drive) : QVariant();
}

int SettingsManager::numberOfSamples() const {
    return config::config_file().number_of_samples_power();
}

double SettingsManager::numberOfSamplesSeconds() const {
    const int power = config::config_file().number_of_samples_power();
    // 2^power samples divided by the default sample rate gives the collection length in seconds,
    // rounded to two decimals.
    return round_decimals(std::ldexp(1.0, power) / ConfigFile::DEFAULT_SAMPLE_RATE, 2);
}

int SettingsManager::masterId() const {
    return config::config_file().master_id();
}

int SettingsManager::tachometerPreset() const {
    return config::config_file().tachometer_preset();
}

QVariantList SettingsManager::enabledSides() const {
    return variant_list(config::config_file().enabled_sides());
}

QVariantList SettingsManager::ips() const {
    return variant_list(config::config_file().ips());
}

QVariantList SettingsManager::ports() const {
    return variant_list(config::config_file().ports());
}

QVariantList SettingsManager::coefficients() const {
    return coefficient_lists();
}

QVariantList SettingsManager::driveList() {
    // The list is replaced on every read, so indices handed out earlier refer to the previous
    // list.
    external_drive_list_ = mounted_drives();
    // A configured drive that is not plugged in stays visible and selectable.
    const std::optional<QString> drive = config::config_file().external_drive();
    if (drive && !external_drive_list_.contains(*drive)) {
        external_drive_list_.append(*drive);
    }
    return variant_list(external_drive_list_);
}

bool SettingsManager::savePathValid() const {
    return is_writable_directory(config::config_file().data_path());
}

bool SettingsManager::driveValid() const {
    const std::optional<QString> drive = config::config_file().external_drive();
    // Having no external drive configured counts as valid.
    return !drive || is_writable_directory(*drive);
}

QVariantMap SettingsManager::allSettings() const {
    const ConfigFile& settings = config::config_file();
    const std::optional<QString> drive = settings.external_drive();
    // Gives -1 when the configured drive is not in the last list, for example when driveList has
    // not been read yet. The index here is zero-based, whereas changeSettings expects it shifted
    // by one: with drives [D1, D2] and D2 configured, this gives 1, but keeping D2 takes
    // driveIndex 2.
    const int drive_index = drive ? static_cast<int>(external_drive_list_.indexOf(*drive)) : -1;
    return {
        {QStringLiteral("savePath"), settings.save_path()},
        {QStringLiteral("driveIndex"), drive_index},
        {QStringLiteral("sampleSize"), settings.number_of_samples_power()},
        {QStringLiteral("masterId"), settings.master_id()},
        {QStringLiteral("enabledSides"), variant_list(settings.enabled_sides())},
        {QStringLiteral("ips"), variant_list(settings.ips())},
        {QStringLiteral("ports"), variant_list(settings.ports())},
        {QStringLiteral("coefficients"), coefficient_lists()},
    };
}

void SettingsManager::changeSettings(const QVariantMap& map) {
    const std::optional<qint64> index = whole_number(map.value(QStringLiteral("driveIndex")));
    // Accepts 0 through size inclusive, because 0 means no drive. With two drives, 0, 1 and 2
    // pass, while -1, 3, 1.5 or a missing key log a warning and store nothing.
    if (!index || *index < 0 || *index > external_drive_list_.size()) {
        log::warning(QStringLiteral("Настройки не сохранены: нет внешнего диска с номером %1")
                         .arg(map.value(QStringLiteral("driveIndex")).toString()));
        return;
    }
    // Works on a copy so the caller's map is untouched. The store receives externalDrive instead
    // of driveIndex.
    QVariantMap parameters = map;
    parameters.remove(QStringLiteral("driveIndex"));
    // Index k selects entry k - 1. Index 0 stores a null variant, which clears the drive.
    parameters.insert(QStringLiteral("externalDrive"),
                      *index == 0 ? QVariant() : QVariant(external_drive_list_.at(*index - 1)));
    try {
        config::config_file().set_config_parameters(parameters);
    } catch (const std::exception& e) {
        // Nothing was stored; the UI keeps running on the previous settings.
        log::failure(QStringLiteral("Ошибка сохранения настроек"), e);
    }
}

QVariantMap SettingsManager::repeatedSettings() const {
    const ConfigFile& settings = config::config_file();
    return {
        {QStringLiteral("repeated"), settings.is_collection_repeated()},
        {QStringLiteral("time"), settings.repeated_collection_time()},
        {QStringLiteral("number"), settings.repeated_collection_number()},
        {QStringLiteral("infinite"), settings.repeated_collection_infinite()},
    };
}

void SettingsManager::changeRepeatedSettings(const QVariantMap& map) {
    try {
        config::config_file().set_repeated_parameters(map);
    } catch (const std::exception& e) {
        log::failure(QStringLiteral("Ошибка сохранения настроек повторного сбора"), e);
    }
}

void SettingsManager::resetSettings() {
    config::config_file().reset_to_defaults();
}

void SettingsManager::loadPresets() {
    config::TachometersPresetsFile& presets = config::tachometer_presets_file();
    try {
        // The file is fully loaded before replace_document runs, so a throwing load never reaches
        // the replace.
        presets.replace_document(presets.load_toml_file());
    } catch (const std::exception& e) {
        // An unreadable file must not take the presets in memory with it.
        log::failure(QStringLiteral("Ошибка чтения пресетов тахометров"), e);
    }
}

void SettingsManager::savePresets() {
    try {
        config::tachometer_presets_file().save_toml_file();
    } catch (const std::exception& e) {
        log::failure(QStringLiteral("Ошибка сохранения пресетов тахометров"), e);
    }
}

QVariantMap SettingsManager::getPreset(int index) const {
    // Unlike the other preset slots, this one does not catch exceptions.
    return config::tachometer_presets_file().get_preset(index).to_map();
}

void SettingsManager::createPreset(const QVariantMap& preset) {
    try {
        // from_map runs inside the try, so a map it rejects is logged the same way as a failed
        // create.
        config::tachometer_presets_file().create_preset(config::TachometerPreset::from_map(preset));
    } catch (const std::exception& e) {
        log::failure(QStringLiteral("Ошибка создания пресета тахометров"), e);
    }
}

void SettingsManager::editPreset(int index, const QVariantMap& preset) {
    try {
        config::tachometer_presets_file().edit_preset(index,
                                                      config::TachometerPreset::from_map(preset));
    } catch (const std::exception& e) {
        log::failure(QStringLiteral("Ошибка изменения пресета тахометров"), e);
    }
}

void SettingsManager::deletePreset(int index) {
    config::tachometer_presets_file().delete_preset(index);
}

QVariantList SettingsManager::presetNames() const {
    return variant_list(config::tachometer_presets_file().preset_names());
}

QVariantList SettingsManager::enabledTachometers() const {
    // The preset is chosen by the configured tachometer_preset index. The result holds one bool
    // per tachometer entry, in the preset's order.
    const config::TachometerPreset preset =
        config::tachometer_presets_file().get_preset(config::config_file().tachometer_preset());
    QVariantList enabled;
    for (const config::TachometerEntry& entry : preset.tachometers) {
        enabled.append(entry.enabled);
    }
    return enabled;
}

}  // namespace vorna::managers

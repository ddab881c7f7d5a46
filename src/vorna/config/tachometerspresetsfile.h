#pragma once

#include "tomlfile.h"

#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace vorna::config {

struct TachometerEntry {
    bool enabled = false;
    int side = 0;    // side index: 0 = A, 1 = B
    int sensor = 0;  // channel index on that board, from 0
    friend bool operator==(const TachometerEntry&, const TachometerEntry&) = default;
};

// A name and one entry per tachometer, in tachometer index order.
struct TachometerPreset {
    QString name;
    std::vector<TachometerEntry> tachometers;
    friend bool operator==(const TachometerPreset&, const TachometerPreset&) = default;

    // The map the UI exchanges: name, tachometers = [{enabled, side, sensor}, ...].
    QVariantMap to_map() const;
    // Missing or unconvertible values throw std::invalid_argument.
    static TachometerPreset from_map(const QVariantMap& map);
};

// "tachometers.toml": the named tachometer presets. Changes stay in memory
// until the UI saves them.
class TachometersPresetsFile : public TomlFile {
public:
    explicit TachometersPresetsFile(const std::filesystem::path& root_dir);

    toml::TomlDocument load_toml_file() const;
    // Makes `document` the live list (the reload after load_toml_file()).
    void replace_document(toml::TomlDocument document);
    void save_toml_file();
    toml::TomlDocument create_toml_file();

    // The preset at `index`, or the fallback "Нет" (four disabled entries) when
    // the index names no preset.
    TachometerPreset get_preset(int index) const;
    void create_preset(const TachometerPreset& preset);
    // Both refuse (return false, nothing changes) an index outside the list.
    bool edit_preset(int index, const TachometerPreset& preset);
    bool delete_preset(int index);
    QStringList preset_names() const;

    static TachometerPreset default_preset();
    static TachometerPreset fallback_preset();

private:
    const toml::TomlArray* presets() const;
    toml::TomlArray* presets();
};

}  // namespace vorna::config

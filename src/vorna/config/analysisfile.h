#pragma once

#include "tomlfile.h"

#include "vorna/analysis/settings.h"
#include "vorna/trends/settings.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace vorna::config {

// "analysis.toml": how stored files are analysed: the unit the samples are
// in, the velocity band, the spectrum block and the zone limits of RMS
// velocity (global, per side, per channel). Written by hand or by the
// settings page; a value that cannot be used is logged and its default (or,
// for a side's or channel's limits, the less specific limits) used instead,
// while the file keeps what it holds.
class AnalysisFile : public TomlFile {
public:
    // Zone limits shipped in a new file: ISO 10816-3:2009, group 1 (above
    // 300 kW), flexible support.
    static constexpr analysis::ZoneLimits DEFAULT_LIMITS{3.5, 7.1, 11.0};
    static constexpr int MIN_BLOCK = 256;
    static constexpr int MAX_BLOCK = 1 << 20;

    // Opens "analysis.toml" in `root_dir`, creating it with the defaults when missing.
    explicit AnalysisFile(const std::filesystem::path& root_dir);

    // The settings of a new file.
    static analysis::Settings default_settings();
    // The text of a new file, comments included.
    static std::string default_text();

    analysis::Settings settings() const;
    // [trends]: how baselines and warnings are set. A missing table or key
    // takes its default; a value that cannot be used is logged and defaulted.
    trends::TrendSettings trend_settings() const;
    // Stores every value and saves; keys, tables and comments it does not
    // change stay as they are. Throws std::invalid_argument (nothing changed)
    // for a value settings() would refuse, toml::TomlFileError when the file
    // cannot be written (the document stays as it was).
    void set_settings(const analysis::Settings& settings);

    // "A 1" -> (0, 0), "B 16" -> (1, 7); also "A1" and "B 8" (B's eighth by
    // its number within the board). Nothing for any other key.
    static std::optional<std::pair<int, int>> channel_key(std::string_view key);
    // (1, 7) -> "B 16", as the plot legend names the channel.
    static std::string channel_key_text(int side, int channel);

private:
    toml::TomlDocument create_toml_file();
    // Logs `message` once per distinct text: settings() runs for every analysis.
    void warn_once(const QString& message) const;

    mutable std::set<QString> warned_;
};

}  // namespace vorna::config

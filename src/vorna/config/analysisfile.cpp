/*
 * Reads and writes analysis.toml in root_dir, and creates it from a commented default text when
 * the document is made. settings() and trend_settings() read the parsed document; each unusable
 * value is replaced by its default, with a warning logged once per message. set_settings()
 * validates a Settings, edits the document in place while keeping the operator's other keys, saves
 * it, and puts the old document back if saving fails. mutex_ guards the document for all three.
 * warned_ is emptied after each successful save, so warnings can appear again.
 */
#include "analysisfile.h"

#include "vorna/common/numbertext.h"
#include "vorna/common/runlog.h"

#include <cmath>
#include <stdexcept>

namespace vorna::config {
namespace {

using analysis::Settings;
using analysis::ZoneLimits;

constexpr const char* UNIT = "unit";
constexpr const char* BAND = "band";
constexpr const char* BLOCK = "block";
constexpr const char* ZONES = "zones";
constexpr const char* LIMITS = "limits";
constexpr const char* CHANNELS = "channels";
// Index 0 is side A and index 1 is side B, the same order as the side indexes of the settings
// arrays.
const char* const SIDE_KEYS[analysis::SIDES] = {"A", "B"};

// Shown in warnings about zone limits; it names the rule of three ascending positive numbers in
// mm/s.
const QString LIMITS_RULE =
    QStringLiteral("нужны три возрастающих положительных числа [A/B, B/C, C/D], мм/с");

// The text of a new file. The limits' source is named so that nobody takes
// them for the engine maker's.
const char* const DEFAULT_TEXT =
    R"(# Анализ вибрации сохраненных файлов: уровни, спектры и зоны состояния.

# Единица, в которой записаны значения каналов: "m/s²" (ускорение, м/с²),
# "g" (ускорение в g) или "mm/s" (датчики виброскорости, мм/с).
unit = "m/s²"

# Полоса частот СКЗ виброскорости, Гц: [нижняя, верхняя].
band = [10.0, 1000.0]

# Длина блока спектра (метод Уэлча), отсчетов: степень двойки от 256 до 1048576.
# Шаг спектра по частоте равен частоте дискретизации, деленной на длину блока.
block = 16384

# Границы зон состояния по СКЗ виброскорости в полосе, мм/с: [A/B, B/C, C/D],
# по возрастанию; значение на границе относится к нижней зоне.
[zones]
# Общие границы по умолчанию взяты из ISO 10816-3:2009, группа 1 (машины
# мощностью свыше 300 кВт), податливое основание. Этот стандарт написан для
# машин без возвратно-поступательного движения, поэтому для дизеля это лишь
# отправная точка: если известны границы изготовителя двигателя, укажите их
# вместо этих. Без ключа limits (и без границ стороны или канала) зоны не
# определяются.
limits = [3.5, 7.1, 11.0]

# Границы стороны заменяют общие для всех ее каналов, например:
# [zones.A]
# limits = [2.3, 4.5, 7.1]
#
# Границы канала заменяют границы стороны и общие. Каналы названы как в
# легенде графика: "A 1" .. "A 8", "B 9" .. "B 16". Например:
# [zones.channels]
# "A 3" = [1.4, 2.8, 4.5]

# Тренды: уровни каждого канала по измерениям одного тепловоза в одном режиме
# (рабочий режим и нагрузка).
[trends]
# Базовый уровень: среднее и СКО первых baseline_count измерений режима (после
# даты, заданной на странице "Тренды" после ремонта).
baseline_count = 5
# Предупреждение по СКЗ виброскорости: базовый уровень + change × граница B/C,
# но не выше 1,25 × B/C (правило изменения от базового уровня, ISO 10816-3).
change = 0.25
# Предупреждение по разбросу: базовый уровень + sigma × СКО; 0 отключает правило.
# Из двух правил действует меньший уровень. Тревога: граница C/D.
sigma = 3.0
# Сколько измерений подряд должны превысить уровень, чтобы он сработал.
confirm = 2
# По скольким последним измерениям считается скорость роста.
fit = 6
)";

// TOML integers count as numbers too, so band = [10, 1000] reads as 10.0 and 1000.0. A TOML inf or
// nan float is refused, just like a string.
std::optional<double> finite_number(const toml::TomlValue& value) {
    double number = 0.0;
    if (value.is_float()) {
        number = value.as_float();
    } else if (value.is_integer()) {
        number = static_cast<double>(value.as_integer());
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

// Two or three positive, strictly ascending numbers.
bool ascending(const std::vector<double>& numbers) {
    // The strict order makes every later number positive once the first one is. [3.5, 7.1, 7.1]
    // fails at the repeated value, and a NaN fails every comparison, so it is refused.
    if (numbers.empty() || numbers.front() <= 0.0) {
        return false;
    }
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        if (!(numbers[i - 1] < numbers[i])) {
            return false;
        }
    }
    return true;
}

std::optional<std::vector<double>> ascending_numbers(const toml::TomlValue& value,
                                                     std::size_t count) {
    // A wrong count or a single non-number entry refuses the whole array, so part of a value is
    // never taken.
    if (!value.is_array() || value.as_array().size() != count) {
        return std::nullopt;
    }
    std::vector<double> numbers;
    for (const toml::TomlValue& item : value.as_array()) {
        const std::optional<double> number = finite_number(item);
        if (!number) {
            return std::nullopt;
        }
        numbers.push_back(*number);
    }
    if (!ascending(numbers)) {
        return std::nullopt;
    }
    return numbers;
}

std::optional<ZoneLimits> limits_value(const toml::TomlValue& value) {
    const auto numbers = ascending_numbers(value, 3);
    if (!numbers) {
        return std::nullopt;
    }
    return ZoneLimits{(*numbers)[0], (*numbers)[1], (*numbers)[2]};
}

bool valid_block(std::int64_t block) {
    // A power of two has one bit set, so block & (block - 1) is 0: 16384 & 16383 = 0, while 1000 &
    // 999 = 992, so 1000 is refused.
    return block >= AnalysisFile::MIN_BLOCK && block <= AnalysisFile::MAX_BLOCK &&
           (block & (block - 1)) == 0;
}

bool valid_limits(const std::optional<ZoneLimits>& limits) {
    // Absent limits are valid; they mean that level has no limits of its own.
    return !limits || ascending({limits->ab, limits->bc, limits->cd});
}

toml::TomlArray limits_array(const ZoneLimits& limits) {
    return {limits.ab, limits.bc, limits.cd};
}

// number_text keeps a point in every number, so limits read as e.g. [3.5, 7.1, 11.0].
QString limits_text(const ZoneLimits& limits) {
    return QStringLiteral("[%1, %2, %3]")
        .arg(QString::fromStdString(number_text(limits.ab)),
             QString::fromStdString(number_text(limits.bc)),
             QString::fromStdString(number_text(limits.cd)));
}

constexpr const char* TRENDS = "trends";

}  // namespace

AnalysisFile::AnalysisFile(const std::filesystem::path& root_dir)
    : TomlFile(root_dir / "analysis.toml") {
    // open receives create_toml_file as a callable; that method writes the default text to the
    // file and returns it parsed.
    open([this] { return create_toml_file(); });
}

Settings AnalysisFile::default_settings() {
    Settings settings;
    // The defaults carry DEFAULT_LIMITS, but settings() clears them again, so a file without zones
    // gives no zone limits.
    settings.limits = DEFAULT_LIMITS;
    return settings;
}

std::string AnalysisFile::default_text() {
    return DEFAULT_TEXT;
}

toml::TomlDocument AnalysisFile::create_toml_file() {
    std::lock_guard lock(mutex_);
    toml::TomlDocument document = toml::TomlDocument::parse(DEFAULT_TEXT, "analysis.toml");
    try {
        document.save(file_path());
    } catch (const toml::TomlFileError& e) {
        // A failed save is only logged: the default document is still returned and used in memory,
        // so the program runs on default values.
        vorna::log::failure(QStringLiteral("Ошибка записи файла %1").arg(file_name()), e);
    }
    return document;
}

void AnalysisFile::warn_once(const QString& message) const {
    // The message text is the key: the same complaint about the same file is logged once, until
    // set_settings clears warned_ after a save.
    if (warned_.insert(message).second) {
        vorna::log::warning(message);
    }
}

std::optional<std::pair<int, int>> AnalysisFile::channel_key(std::string_view key) {
    // Keys are typed by hand: spaces around the name are forgiven.
    while (!key.empty() && key.front() == ' ') {
        key.remove_prefix(1);
    }
    while (!key.empty() && key.back() == ' ') {
        key.remove_suffix(1);
    }
    return analysis::parse_channel_name(key);
}

std::string AnalysisFile::channel_key_text(int side, int channel) {
    return analysis::channel_name(side, channel);
}

Settings AnalysisFile::settings() const {
    std::lock_guard lock(mutex_);
    const Settings defaults = default_settings();
    Settings settings = defaults;
    // Limits start empty rather than at DEFAULT_LIMITS; only a zones.limits that is present but
    // unusable brings the defaults back.
    settings.limits.reset();
    const QString file = file_name();

    // Each key below follows one pattern. A missing key is reported by warn_missing; a key that is
    // present but unusable gets a warning naming the default. In both cases the value from
    // default_settings stays.
    if (const toml::TomlValue* value = find({UNIT}); value == nullptr) {
        warn_missing({UNIT});
    } else if (const auto unit =
                   value->is_string() ? analysis::parse_unit(value->as_string()) : std::nullopt) {
        settings.unit = *unit;
    } else {
        // Also reached when unit is not a string at all.
        warn_once(QStringLiteral("В файле %1 значение unit не подходит (допустимы \"m/s²\", "
                                 "\"g\", \"mm/s\"), используется \"%2\"")
                      .arg(file, QString::fromUtf8(analysis::unit_text(defaults.unit))));
    }

    if (const toml::TomlValue* value = find({BAND}); value == nullptr) {
        warn_missing({BAND});
    } else if (const auto band = ascending_numbers(*value, 2)) {
        settings.band_low = (*band)[0];
        settings.band_high = (*band)[1];
    } else {
        warn_once(QStringLiteral("В файле %1 значение band не подходит (нужны две частоты в Гц, "
                                 "0 < нижняя < верхняя), используется [%2, %3]")
                      .arg(file, QString::fromStdString(number_text(defaults.band_low)),
                           QString::fromStdString(number_text(defaults.band_high))));
    }

    if (const toml::TomlValue* value = find({BLOCK}); value == nullptr) {
        warn_missing({BLOCK});
    } else if (value->is_integer() && valid_block(value->as_integer())) {
        settings.block = static_cast<int>(value->as_integer());
    } else {
        warn_once(QStringLiteral("В файле %1 значение block не подходит (нужна степень двойки "
                                 "от %2 до %3), используется %4")
                      .arg(file)
                      .arg(MIN_BLOCK)
                      .arg(MAX_BLOCK)
                      .arg(defaults.block));
    }

    // Limits are never made up: a file without them gives no zones.
    const toml::TomlValue* zones = find({ZONES});
    // A file with no [zones] at all is not a mistake and gets no warning.
    if (zones == nullptr) {
        return settings;
    }
    if (!zones->is_table()) {
        warn_once(QStringLiteral("В файле %1 zones должно быть таблицей, зоны не определяются")
                      .arg(file));
        return settings;
    }
    if (const toml::TomlValue* value = zones->as_table().find(LIMITS)) {
        // A value that is present but unusable gives DEFAULT_LIMITS with a warning; when the key
        // is absent, the common limits stay empty.
        settings.limits = limits_value(*value);
        if (!settings.limits) {
            settings.limits = DEFAULT_LIMITS;
            warn_once(QStringLiteral("В файле %1 значение zones.limits не подходит (%2), "
                                     "используются границы по умолчанию %3")
                          .arg(file, LIMITS_RULE, limits_text(DEFAULT_LIMITS)));
        }
    }
    for (int side = 0; side < analysis::SIDES; ++side) {
        // The path is zones.A.limits or zones.B.limits. An unusable value leaves that side empty,
        // so the common limits apply to it.
        const toml::TomlValue* value = find({ZONES, SIDE_KEYS[side], LIMITS});
        if (value == nullptr) {
            continue;
        }
        settings.side_limits[static_cast<std::size_t>(side)] = limits_value(*value);
        if (!settings.side_limits[static_cast<std::size_t>(side)]) {
            warn_once(QStringLiteral("В файле %1 значение zones.%2.limits не подходит (%3), "
                                     "для стороны используются общие границы")
                          .arg(file, QLatin1String(SIDE_KEYS[side]), LIMITS_RULE));
        }
    }
    const toml::TomlValue* channels = zones->as_table().find(CHANNELS);
    if (channels == nullptr) {
        return settings;
    }
    if (!channels->is_table()) {
        warn_once(
            QStringLiteral("В файле %1 zones.channels должно быть таблицей, границы каналов не "
                           "учитываются")
                .arg(file));
        return settings;
    }
    // A key that names no channel, or that carries unusable limits, is skipped with a warning;
    // that channel then falls back to its side's limits or to the common ones.
    for (const auto& [key, value] : channels->as_table().entries()) {
        const QString name = QString::fromStdString(key);
        const auto channel = channel_key(key);
        if (!channel) {
            warn_once(QStringLiteral("В файле %1 ключ zones.channels.\"%2\" не называет канал "
                                     "(\"A 1\" .. \"A 8\", \"B 9\" .. \"B 16\") и не учитывается")
                          .arg(file, name));
            continue;
        }
        const std::optional<ZoneLimits> limits = limits_value(value);
        if (!limits) {
            warn_once(QStringLiteral("В файле %1 значение zones.channels.\"%2\" не подходит (%3), "
                                     "для канала используются границы стороны или общие")
                          .arg(file, name, LIMITS_RULE));
            continue;
        }
        // The pair from channel_key indexes channel_limits directly, so it has to lie within SIDES
        // and CHANNELS_PER_SIDE. If two keys name the same channel, the one met last in entries()
        // wins.
        settings.channel_limits[static_cast<std::size_t>(channel->first)]
                               [static_cast<std::size_t>(channel->second)] = limits;
    }
    return settings;
}

void AnalysisFile::set_settings(const Settings& settings) {
    // isfinite is checked separately from ascending, which alone would accept [10, inf] because 10
    // < inf.
    if (!(std::isfinite(settings.band_low) && std::isfinite(settings.band_high) &&
          ascending({settings.band_low, settings.band_high}))) {
        throw std::invalid_argument("band: expected 0 < low < high");
    }
    if (!valid_block(settings.block)) {
        throw std::invalid_argument("block: expected a power of two from 256 to 1048576");
    }
    // Everything is validated before the lock is taken and before any change is made, so an
    // invalid_argument leaves both the document and the file untouched.
    bool limits_valid = valid_limits(settings.limits);
    for (int side = 0; side < analysis::SIDES; ++side) {
        const auto s = static_cast<std::size_t>(side);
        limits_valid = limits_valid && valid_limits(settings.side_limits[s]);
        for (const auto& limits : settings.channel_limits[s]) {
            limits_valid = limits_valid && valid_limits(limits);
        }
    }
    if (!limits_valid) {
        throw std::invalid_argument("zone limits: expected three ascending positive numbers");
    }

    std::lock_guard lock(mutex_);
    // A full copy, restored if the save below fails, so memory never holds settings that the file
    // does not.
    const toml::TomlDocument before = toml_document_;
    toml::TomlTable& root = toml_document_.root();
    root.set(UNIT, std::string(analysis::unit_text(settings.unit)));
    root.set(BAND, toml::TomlArray{settings.band_low, settings.band_high});
    root.set(BLOCK, settings.block);

    const toml::TomlValue* old_zones = root.find(ZONES);
    // A zones key that is not a table is dropped so that ensure_table can put a table in its
    // place.
    if (old_zones != nullptr && !old_zones->is_table()) {
        root.erase(ZONES);
    }
    toml::TomlTable& zones = ensure_table({ZONES});
    if (settings.limits) {
        zones.set(LIMITS, limits_array(*settings.limits));
    } else {
        zones.erase(LIMITS);
    }
    for (int side = 0; side < analysis::SIDES; ++side) {
        const auto& limits = settings.side_limits[static_cast<std::size_t>(side)];
        if (limits) {
            ensure_table({ZONES, SIDE_KEYS[side]}).set(LIMITS, limits_array(*limits));
        } else if (toml::TomlValue* table = zones.find(SIDE_KEYS[side]);
                   table != nullptr && table->is_table()) {
            // With no side limits, only the limits key is removed. The side table goes too when
            // nothing else is left in it; a side key that is not a table stays as the operator
            // wrote it.
            table->as_table().erase(LIMITS);
            if (table->as_table().empty()) {
                zones.erase(SIDE_KEYS[side]);
            }
        }
    }

    // A channel keeps the key it is written under; keys that name no channel
    // are the operator's and stay.
    bool any_channel = false;
    for (const auto& side : settings.channel_limits) {
        for (const auto& limits : side) {
            any_channel = any_channel || limits.has_value();
        }
    }
    toml::TomlValue* channels = zones.find(CHANNELS);
    if (channels != nullptr && !channels->is_table()) {
        zones.erase(CHANNELS);
        channels = nullptr;
    }
    // A channels table is created only when some channel has limits, so saving without channel
    // limits adds no empty [zones.channels].
    if (channels == nullptr && any_channel) {
        channels = &zones.set(CHANNELS, toml::TomlTable{});
    }
    if (channels != nullptr) {
        toml::TomlTable& table = channels->as_table();
        std::array<std::array<bool, analysis::CHANNELS_PER_SIDE>, analysis::SIDES> written{};
        std::vector<std::string> stale;
        // Existing keys are rewritten in place under their own spelling, so " A 3 " stays " A 3 ",
        // and two keys naming one channel both get its limits. Keys of channels without limits are
        // collected and removed after the loop, so the table is not changed while it is being
        // walked.
        for (auto& [key, value] : table.entries()) {
            const auto channel = channel_key(key);
            if (!channel) {
                continue;
            }
            const auto s = static_cast<std::size_t>(channel->first);
            const auto c = static_cast<std::size_t>(channel->second);
            if (const auto& limits = settings.channel_limits[s][c]) {
                value = limits_array(*limits);
                written[s][c] = true;
            } else {
                stale.push_back(key);
            }
        }
        for (const std::string& key : stale) {
            table.erase(key);
        }
        for (int side = 0; side < analysis::SIDES; ++side) {
            const auto s = static_cast<std::size_t>(side);
            for (int channel = 0; channel < analysis::CHANNELS_PER_SIDE; ++channel) {
                const auto c = static_cast<std::size_t>(channel);
                // A channel that has limits but no key yet gets the standard name from
                // channel_key_text.
                if (settings.channel_limits[s][c] && !written[s][c]) {
                    table.set(channel_key_text(side, channel),
                              limits_array(*settings.channel_limits[s][c]));
                }
            }
        }
        // If every key was stale, the empty table is removed as well.
        if (table.empty()) {
            zones.erase(CHANNELS);
        }
    }

    try {
        save_file();
    } catch (...) {
        // The document goes back to its copy, and the error is passed on to the caller.
        toml_document_ = before;
        throw;
    }
    // Cleared only after a successful save, so problems read from the new content can be logged
    // once more.
    warned_.clear();
}

trends::TrendSettings AnalysisFile::trend_settings() const {
    std::lock_guard lock(mutex_);
    const trends::TrendSettings defaults;
    trends::TrendSettings out;
    const toml::TomlValue* table = find({TRENDS});
    // A file without [trends] gives the defaults of TrendSettings and no warning.
    if (table == nullptr) {
        return out;
    }
    if (!table->is_table()) {
        warn_once(QStringLiteral("В файле %1 trends должно быть таблицей, используются значения "
                                 "по умолчанию")
                      .arg(file_name()));
        return out;
    }
    const QString file = file_name();
    // A whole number from `low` to `high`.
    const auto count = [&](const char* key, int low, int high, int& target, int fallback) {
        // A missing key keeps its default without a warning. An unusable one keeps it too and logs
        // a warning; fallback is only shown there, since target already holds the default because
        // out started from the defaults.
        const toml::TomlValue* value = table->as_table().find(key);
        if (value == nullptr) {
            return;
        }
        if (value->is_integer() && value->as_integer() >= low && value->as_integer() <= high) {
            target = static_cast<int>(value->as_integer());
            return;
        }
        warn_once(QStringLiteral("В файле %1 значение trends.%2 не подходит (нужно целое от %3 "
                                 "до %4), используется %5")
                      .arg(file, QString::fromLatin1(key))
                      .arg(low)
                      .arg(high)
                      .arg(fallback));
    };
    // A number from 0 up.
    const auto share = [&](const char* key, double& target, double fallback) {
        const toml::TomlValue* value = table->as_table().find(key);
        if (value == nullptr) {
            return;
        }
        // Integers count too, so sigma = 3 reads as 3.0. A value of 0 is allowed, which the
        // default text describes as switching the sigma rule off.
        if (const auto number = finite_number(*value); number && *number >= 0.0) {
            target = *number;
            return;
        }
        warn_once(QStringLiteral("В файле %1 значение trends.%2 не подходит (нужно число не "
                                 "меньше 0), используется %3")
                      .arg(file, QString::fromLatin1(key),
                           QString::fromStdString(number_text(fallback))));
    };
    // baseline_count, confirm and fit are all capped at 1000 points.
    constexpr int MAX_POINTS = 1000;
    count("baseline_count", 1, MAX_POINTS, out.baseline_count, defaults.baseline_count);
    share("change", out.change, defaults.change);
    share("sigma", out.sigma, defaults.sigma);
    count("confirm", 1, MAX_POINTS, out.confirm, defaults.confirm);
    // A slope needs three points.
    count("fit", 3, MAX_POINTS, out.fit, defaults.fit);
    return out;
}

}  // namespace vorna::config

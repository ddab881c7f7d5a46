/*
 * Reads and writes "config.toml": global paths and acquisition settings, one board table per side
 * in a `BOARDS` array, notification settings and repeated collection. Each getter locks `mutex_`,
 * reads its key with a built-in fallback and logs missing or mistyped values through
 * `warn_missing`. Each setter first converts all of its input, so a bad value throws before
 * anything changes. It then locks, snapshots the document, applies the values, saves, and restores
 * the snapshot if saving throws. `create_toml_file()` builds the default document and its folders,
 * and is used both when the file is missing and by `reset_to_defaults()`.
 */
#include "configfile.h"

#include "valueconversion.h"
#include "vorna/common/runlog.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace vorna::config {
namespace {

constexpr const char* GLOBAL = "GLOBAL";
constexpr const char* BOARDS = "BOARDS";
constexpr const char* NOTIFICATIONS = "NOTIFICATIONS";
constexpr const char* NTFY = "NTFY";
constexpr const char* REPEATED_COLLECTION = "REPEATED_COLLECTION";

constexpr int DEFAULT_PORT = 2125;
constexpr double DEFAULT_COEFFICIENT = 707.0;

// Side 0 gets the address ending in ".1", side 1 the one ending in ".2"; `ips()` falls back to the
// same value.
QString default_ip(int side) {
    return QStringLiteral("192.168.101.%1").arg(side + 1);
}

// One default coefficient per sensor channel, the same length `coefficients()` always returns.
toml::TomlArray default_coefficients() {
    return toml::TomlArray(ConfigFile::SENSOR_AMOUNT, toml::TomlValue(DEFAULT_COEFFICIENT));
}

// Throws `std::invalid_argument` naming the key when the list does not hold exactly one entry per
// side. `required()` throws first when the key is absent.
QVariantList side_list(const QVariantMap& map, const QString& key) {
    const QVariantList list = required(map, key).toList();
    if (list.size() != ConfigFile::SIDE_AMOUNT) {
        throw std::invalid_argument(QStringLiteral("%1: expected %2 entries, got %3")
                                        .arg(key)
                                        .arg(ConfigFile::SIDE_AMOUNT)
                                        .arg(list.size())
                                        .toStdString());
    }
    return list;
}

}  // namespace

ConfigFile::ConfigFile(const std::filesystem::path& root_dir) : TomlFile(root_dir / "config.toml") {
    open([this] { return create_toml_file(); });
}

toml::TomlDocument ConfigFile::load_toml_file() const {
    return load_file();
}

void ConfigFile::save_toml_file() {
    std::lock_guard lock(mutex_);
    save_file();
}

// The user's home folder plus "Documents" and the application name, with the platform's
// separators. It is also `save_path()`'s fallback.
QString ConfigFile::default_save_path() {
    return QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/Documents/") + APP_NAME);
}

// `BOARDS` is an array of tables indexed by side; the getters below rely on position, not on any
// key inside the table.
toml::TomlTable ConfigFile::default_document(const QString& save_path) {
    toml::TomlTable global;
    global.set("save_path", utf8(save_path));
    // The literal text "null", not a TOML null, marks "no external drive"; `external_drive()`
    // compares against this exact string.
    global.set("external_drive", "null");
    global.set("number_of_samples_power", 16);
    global.set("master_id", 0);
    global.set("tachometer_preset", 0);
    // The comments are attached to the key, so they appear above it in the written file.
    global.set("catalog", "").comments = {
        "Каталог сборов: \"\" - встроенный catalog.sqlite в папке приложения;",
        "для парка - адрес PostgreSQL: postgresql://user@host:port/dbname",
        "(пароль - в ~/.pgpass или PGPASSWORD, не в этом файле)"};

    toml::TomlArray boards;
    for (int side = 0; side < SIDE_AMOUNT; ++side) {
        toml::TomlTable board;
        board.set("enabled", true);
        board.set("ip", utf8(default_ip(side)));
        board.set("port", DEFAULT_PORT);
        board.set("coefficients", default_coefficients());
        boards.emplace_back(std::move(board));
    }

    toml::TomlTable ntfy;
    ntfy.set("host", "127.0.0.1");
    ntfy.set("topic", "kortal");
    toml::TomlTable notifications;
    notifications.set("type", "disabled").comments = {"disabled, ntfy"};
    notifications.set(NTFY, std::move(ntfy));

    toml::TomlTable repeated;
    repeated.set("repeated", false);
    repeated.set("time", 60);
    repeated.set("number", 10);
    repeated.set("infinite", false);

    toml::TomlTable root;
    root.set(GLOBAL, std::move(global));
    root.set(BOARDS, std::move(boards));
    root.set(NOTIFICATIONS, std::move(notifications));
    root.set(REPEATED_COLLECTION, std::move(repeated));
    return root;
}

// Folder and write failures are logged, not thrown. The default document is returned either way,
// so the program runs on defaults even if the file could not be written.
toml::TomlDocument ConfigFile::create_toml_file() {
    std::lock_guard lock(mutex_);
    const QString save_path = default_save_path();
    for (const QString& folder : {save_path, save_path + QDir::separator() + data_directory_name,
                                  save_path + QDir::separator() + reports_directory_name}) {
        if (!QDir().mkpath(folder)) {
            vorna::log::error(QStringLiteral("Не удалось создать папку %1").arg(folder));
        }
    }
    toml::TomlDocument document(default_document(save_path));
    try {
        document.save(file_path());
    } catch (const toml::TomlFileError& e) {
        vorna::log::failure(QStringLiteral("Ошибка записи файла %1").arg(file_name()), e);
    }
    return document;
}

void ConfigFile::reset_to_defaults() {
    std::lock_guard lock(mutex_);
    toml_document_ = create_toml_file();
}

void ConfigFile::set_config_parameters(const QVariantMap& map) {
    // Convert everything first, so a bad value changes nothing.
    const QString save_path = required(map, QStringLiteral("savePath")).toString();
    const QVariant drive = required(map, QStringLiteral("externalDrive"));
    // A null variant is stored as the "null" marker text, so `external_drive()` reads it back as
    // nothing.
    const QString external_drive = drive.isNull() ? QStringLiteral("null") : drive.toString();
    const std::int64_t sample_size = to_integer(required(map, QStringLiteral("sampleSize")));
    const std::int64_t master = to_integer(required(map, QStringLiteral("masterID")));
    const std::int64_t preset = to_integer(required(map, QStringLiteral("tachometerPreset")));
    const QVariantList enabled = side_list(map, QStringLiteral("enabledList"));
    const QVariantList ips = side_list(map, QStringLiteral("ipList"));
    const QVariantList ports = side_list(map, QStringLiteral("portList"));
    const QVariantList coefficients = side_list(map, QStringLiteral("coefficientsList"));

    // All board values are built outside the lock and before the document is touched. A wrong
    // coefficient count below therefore throws with the file unchanged.
    std::array<toml::TomlTable, SIDE_AMOUNT> sides;
    for (int side = 0; side < SIDE_AMOUNT; ++side) {
        toml::TomlArray values;
        const QVariantList list = coefficients[side].toList();
        // Each side's inner list must hold exactly `SENSOR_AMOUNT` values; `side_list` only
        // checked the outer count.
        if (list.size() != SENSOR_AMOUNT) {
            throw std::invalid_argument(
                QStringLiteral("coefficientsList: expected %1 values per side")
                    .arg(SENSOR_AMOUNT)
                    .toStdString());
        }
        for (const QVariant& value : list) {
            values.emplace_back(to_float(value));
        }
        sides[side].set("enabled", to_boolean(enabled[side]));
        sides[side].set("ip", utf8(ips[side].toString()));
        sides[side].set("port", to_integer(ports[side]));
        sides[side].set("coefficients", std::move(values));
    }

    std::lock_guard lock(mutex_);
    // Kept so the rollback below can restore every table changed in this call if saving fails.
    const toml::TomlDocument before = toml_document_;
    toml::TomlTable& global = ensure_table({GLOBAL});
    global.set("save_path", utf8(save_path));
    global.set("external_drive", utf8(external_drive));
    global.set("number_of_samples_power", sample_size);
    global.set("master_id", master);
    global.set("tachometer_preset", preset);

    // A missing or non-array `BOARDS` is replaced by an empty array, which the loop then fills.
    toml::TomlValue* boards = toml_document_.root().find(BOARDS);
    if (boards == nullptr || !boards->is_array()) {
        boards = &toml_document_.root().set(BOARDS, toml::TomlArray{});
    }
    toml::TomlArray& entries = boards->as_array();
    // Pads the array to one table per side and replaces any non-table entry. Entries past the last
    // side are left as they are.
    for (int side = 0; side < SIDE_AMOUNT; ++side) {
        if (static_cast<int>(entries.size()) <= side) {
            entries.emplace_back(toml::TomlTable{});
        }
        if (!entries[side].is_table()) {
            entries[side] = toml::TomlTable{};
        }
        toml::TomlTable& board = entries[side].as_table();
        // Copies key by key, so other keys and comments in an existing board table survive.
        for (auto& [key, value] : sides[side].entries()) {
            board.set(key, value);
        }
    }
    try {
        save_file();
    } catch (...) {
        toml_document_ = before;
        throw;
    }
}

void ConfigFile::set_repeated_parameters(const QVariantMap& map) {
    const bool repeated = to_boolean(required(map, QStringLiteral("repeated")));
    const std::int64_t time = to_integer(required(map, QStringLiteral("time")));
    const std::int64_t number = to_integer(required(map, QStringLiteral("number")));
    const bool infinite = to_boolean(required(map, QStringLiteral("infinite")));

    std::lock_guard lock(mutex_);
    const toml::TomlDocument before = toml_document_;
    toml::TomlTable& table = ensure_table({REPEATED_COLLECTION});
    table.set("repeated", repeated);
    table.set("time", time);
    table.set("number", number);
    table.set("infinite", infinite);
    try {
        save_file();
    } catch (...) {
        toml_document_ = before;
        throw;
    }
}

QString ConfigFile::save_path() const {
    std::lock_guard lock(mutex_);
    // Falls back to `default_save_path()` when the key is missing, so the data and reports paths
    // are always defined.
    return qtext(get_string({GLOBAL, "save_path"}, utf8(default_save_path())));
}

QString ConfigFile::data_path() const {
    return QDir(save_path()).filePath(data_directory_name);
}

QString ConfigFile::reports_path() const {
    return QDir(save_path()).filePath(reports_directory_name);
}

std::optional<QString> ConfigFile::external_drive() const {
    std::lock_guard lock(mutex_);
    // Anything other than the exact marker "null" is returned as a drive path, including an empty
    // string.
    const std::string drive = get_string({GLOBAL, "external_drive"}, "null");
    if (drive == "null") {
        return std::nullopt;
    }
    return qtext(drive);
}

int ConfigFile::number_of_samples_power() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(get_int({GLOBAL, "number_of_samples_power"}, 16));
}

int ConfigFile::master_id() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(get_int({GLOBAL, "master_id"}, 0));
}

int ConfigFile::tachometer_preset() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(get_int({GLOBAL, "tachometer_preset"}, 0));
}

// Callers must already hold `mutex_`; this does not lock. For a negative or too-large side, or a
// non-table entry, it warns and returns null, and the callers then use defaults.
const toml::TomlTable* ConfigFile::board(int side) const {
    const toml::TomlValue* boards = toml_document_.root().find(BOARDS);
    if (boards == nullptr || !boards->is_array() || side < 0 ||
        static_cast<int>(boards->as_array().size()) <= side ||
        !boards->as_array()[side].is_table()) {
        warn_missing({BOARDS, std::to_string(side)});
        return nullptr;
    }
    return &boards->as_array()[side].as_table();
}

QList<bool> ConfigFile::enabled_sides() const {
    std::lock_guard lock(mutex_);
    QList<bool> result;
    for (int side = 0; side < SIDE_AMOUNT; ++side) {
        // A missing or non-boolean `enabled` falls back to true below, so a damaged file still
        // enables the side.
        const toml::TomlValue* value = board(side) ? board(side)->find("enabled") : nullptr;
        if (value != nullptr && value->is_boolean()) {
            result.append(value->as_boolean());
        } else {
            warn_missing({BOARDS, std::to_string(side), "enabled"});
            result.append(true);
        }
    }
    return result;
}

QStringList ConfigFile::ips() const {
    std::lock_guard lock(mutex_);
    QStringList result;
    for (int side = 0; side < SIDE_AMOUNT; ++side) {
        const toml::TomlValue* value = board(side) ? board(side)->find("ip") : nullptr;
        if (value != nullptr && value->is_string()) {
            result.append(qtext(value->as_string()));
        } else {
            warn_missing({BOARDS, std::to_string(side), "ip"});
            result.append(default_ip(side));
        }
    }
    return result;
}

QList<int> ConfigFile::ports() const {
    std::lock_guard lock(mutex_);
    QList<int> result;
    for (int side = 0; side < SIDE_AMOUNT; ++side) {
        const toml::TomlValue* value = board(side) ? board(side)->find("port") : nullptr;
        if (value != nullptr && value->is_integer()) {
            // Out of range stays out of range (the check refuses it); never wrapped.
            result.append(static_cast<int>(
                std::clamp<std::int64_t>(value->as_integer(), std::numeric_limits<int>::min(),
                                         std::numeric_limits<int>::max())));
        } else {
            warn_missing({BOARDS, std::to_string(side), "port"});
            result.append(DEFAULT_PORT);
        }
    }
    return result;
}

// Never returns fewer than `SENSOR_AMOUNT` values. For example, a file array with three numbers
// fills the first three channels, leaves the rest at the default, and warns once for the side.
QList<double> ConfigFile::coefficients(int side) const {
    std::lock_guard lock(mutex_);
    const toml::TomlTable* entry = board(side);
    const toml::TomlValue* value = entry ? entry->find("coefficients") : nullptr;
    // A collection multiplies every channel by its coefficient: always hand out
    // one per channel, the default where the file has none.
    QList<double> result(SENSOR_AMOUNT, DEFAULT_COEFFICIENT);
    const toml::TomlArray* values =
        value != nullptr && value->is_array() ? &value->as_array() : nullptr;
    // Complete only when the array has exactly one item per channel and every item is numeric. An
    // integer such as 700 is accepted as 700.0; a longer array uses its leading items but still
    // warns.
    bool complete = values != nullptr && values->size() == static_cast<size_t>(SENSOR_AMOUNT);
    for (int channel = 0;
         values != nullptr && channel < SENSOR_AMOUNT && channel < static_cast<int>(values->size());
         ++channel) {
        const toml::TomlValue& item = (*values)[channel];
        if (item.is_float()) {
            result[channel] = item.as_float();
        } else if (item.is_integer()) {
            result[channel] = static_cast<double>(item.as_integer());
        } else {
            complete = false;
        }
    }
    if (!complete) {
        warn_missing({BOARDS, std::to_string(side), "coefficients"});
    }
    return result;
}

// Each call locks separately, so a save between the two calls can mix old and new values.
QList<QList<double>> ConfigFile::all_coefficients() const {
    return {coefficients(0), coefficients(1)};
}

ConfigFile::NotificationType ConfigFile::notifications_type() const {
    std::lock_guard lock(mutex_);
    const QString type = qtext(get_string({NOTIFICATIONS, "type"}, "disabled"));
    // Compared case-insensitively: "NTFY" or "ntfy" selects NTFY, and any other text, including a
    // typo, disables notifications.
    return type.toLower() == QStringLiteral("ntfy") ? NotificationType::NTFY
                                                    : NotificationType::DISABLED;
}

QString ConfigFile::catalog() const {
    std::lock_guard lock(mutex_);
    // Trimmed, so a value of only whitespace reads as empty, the same as the shipped `""`.
    return qtext(get_string({GLOBAL, "catalog"}, "")).trimmed();
}

QString ConfigFile::ntfy_host() const {
    std::lock_guard lock(mutex_);
    return qtext(get_string({NOTIFICATIONS, NTFY, "host"}, "127.0.0.1"));
}

QString ConfigFile::ntfy_topic() const {
    std::lock_guard lock(mutex_);
    return qtext(get_string({NOTIFICATIONS, NTFY, "topic"}, "kortal"));
}

bool ConfigFile::is_collection_repeated() const {
    std::lock_guard lock(mutex_);
    return get_bool({REPEATED_COLLECTION, "repeated"}, false);
}

int ConfigFile::repeated_collection_time() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(get_int({REPEATED_COLLECTION, "time"}, 60));
}

int ConfigFile::repeated_collection_number() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(get_int({REPEATED_COLLECTION, "number"}, 10));
}

bool ConfigFile::repeated_collection_infinite() const {
    std::lock_guard lock(mutex_);
    return get_bool({REPEATED_COLLECTION, "infinite"}, false);
}

}  // namespace vorna::config

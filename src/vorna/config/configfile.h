#pragma once

#include "tomlfile.h"

#include "vorna/common/boardfacts.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <optional>

namespace vorna::config {

// "config.toml": where data and reports go, the external drive, the
// collection length, the master board, the active tachometer preset, both
// boards, notifications and repeated collections. Also carries the
// application constants.
class ConfigFile : public TomlFile {
public:
    static inline const QString APP_NAME = QStringLiteral("Ворна");
    static inline const QString APP_VERSION = QStringLiteral("1.3");
    static inline const QString ORGANIZATION_NAME = QStringLiteral("ВЕРАНТИС");
    static inline const QString ORGANIZATION_DOMAIN = QStringLiteral("vorna.local");
    static inline const QStringList SIDE_NAMES = board::side_names();
    static constexpr int SIDE_AMOUNT = board::SIDE_COUNT;
    static constexpr int SENSOR_AMOUNT = board::CHANNELS;
    static inline const QStringList TACHOMETER_NAMES = board::tachometer_names();
    static constexpr int DEFAULT_SAMPLE_RATE = board::SAMPLE_RATE;
    // The application root directory; set once at start-up.
    static inline QString APP_ROOT_PATH;

    static inline const QString data_directory_name = QStringLiteral("Данные");
    static inline const QString reports_directory_name = QStringLiteral("Отчеты");

    enum class NotificationType { DISABLED = 0, NTFY = 1 };

    // Opens "config.toml" in `root_dir`, creating it with the defaults when missing.
    explicit ConfigFile(const std::filesystem::path& root_dir);

    std::filesystem::path toml_file_path() const { return file_path(); }

    toml::TomlDocument load_toml_file() const;
    void save_toml_file();
    // Writes the default document (and creates the default save folder with its
    // sub-folders) and returns it; the live document is not replaced.
    toml::TomlDocument create_toml_file();
    // create_toml_file() made the live document: the settings reset.
    void reset_to_defaults();

    // Stores the settings map of the UI (savePath, externalDrive, sampleSize,
    // masterID, tachometerPreset, enabledList, ipList, portList,
    // coefficientsList) and saves. A value that cannot be converted leaves the
    // document and the file unchanged and throws std::invalid_argument.
    void set_config_parameters(const QVariantMap& map);
    // Stores repeated, time, number, infinite and saves; same failure rule.
    void set_repeated_parameters(const QVariantMap& map);

    QString save_path() const;
    QString data_path() const;
    QString reports_path() const;
    std::optional<QString> external_drive() const;
    int number_of_samples_power() const;
    int master_id() const;
    int tachometer_preset() const;
    QList<bool> enabled_sides() const;
    QStringList ips() const;
    QList<int> ports() const;
    QList<double> coefficients(int side) const;
    QList<QList<double>> all_coefficients() const;
    // Where the catalogue is: "" for the embedded one, else a PostgreSQL URI.
    QString catalog() const;
    NotificationType notifications_type() const;
    QString ntfy_host() const;
    QString ntfy_topic() const;
    bool is_collection_repeated() const;
    int repeated_collection_time() const;
    int repeated_collection_number() const;
    bool repeated_collection_infinite() const;

    // The default save folder: {home}/Documents/Ворна in native form.
    static QString default_save_path();
    static toml::TomlTable default_document(const QString& save_path);

private:
    const toml::TomlTable* board(int side) const;
};

}  // namespace vorna::config

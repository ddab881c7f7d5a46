/*
 * Describes one measurement file as JSON on standard output. The file is first checked through
 * IsolatedReader, then opened read-only. file_json gathers the stored attributes, each unit with
 * its present sensors, and each tachometer with its pulse count. Unlike most commands it ignores
 * the application root and does not call start_engine; it opens its own run log under ./logs of
 * the current directory.
 */
#include "cliengine.h"
#include "commandargs.h"
#include "commands.h"
#include "jsonwriter.h"

#include <vorna/common/runlog.h>
#include <vorna/hdf/hdffile.h>
#include <vorna/probe/isolatedreader.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <filesystem>

namespace vorna::cli {
namespace {

using hdf::HDFFile;

// Takes no options and exactly one positional, the file.
const CommandSyntax INFO_SYNTAX{
    {},
    1,
    QStringLiteral("Использование: vorna-cli info ФАЙЛ.h5\n"
                   "Атрибуты файла измерений, блоки, датчики и тахометры в JSON.\n"
                   "Код выхода 1, если файл не удаётся прочитать.\n")};

// An absent value becomes an empty Json(). Milliseconds are written as six-digit microseconds: 250
// ms gives ".250000" and 5 ms gives ".005000".
Json date_time_json(const std::optional<QDateTime>& value) {
    if (!value) {
        return {};
    }
    // The form the file itself stores: a fraction only when there is one.
    QString text = value->toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (const int ms = value->time().msec(); ms != 0) {
        text += QStringLiteral(".%1").arg(ms * 1000, 6, 10, QLatin1Char('0'));
    }
    return text;
}

// Values the file lacks come out through Json::optional. Sensors are tried in the order of
// HDFFile::sensor_indices, and only those the unit has are listed. A tachometer with no dataset
// gets an empty pulse_count.
Json file_json(const HDFFile& file, const QString& path) {
    Json attributes = Json::object();
    attributes.add(QStringLiteral("datetime"), date_time_json(file.date_time()))
        .add(QStringLiteral("number_of_samples"), Json::optional(file.number_of_samples()))
        .add(QStringLiteral("train_type"), Json::optional(file.train_type()))
        .add(QStringLiteral("train_serial"), Json::optional(file.train_serial()))
        .add(QStringLiteral("mileage"), Json::optional(file.mileage()))
        .add(QStringLiteral("working_mode"), Json::optional(file.working_mode()))
        .add(QStringLiteral("load_level"), Json::optional(file.load_level()))
        .add(QStringLiteral("technical_condition"), Json::optional(file.technical_condition()));

    Json units = Json::array();
    for (const QString& unit : file.available_units()) {
        Json sensors = Json::array();
        for (const std::string_view name : HDFFile::sensor_indices) {
            const QString sensor =
                QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
            if (!file.has_sensor(unit, sensor)) {
                continue;
            }
            sensors.append(Json::object()
                               .add(QStringLiteral("name"), sensor)
                               .add(QStringLiteral("sample_rate"),
                                    Json::optional(file.get_sensor_sample_rate(unit, sensor))));
        }
        units.append(
            Json::object()
                .add(QStringLiteral("name"), unit)
                .add(QStringLiteral("display_name"), Json::optional(file.get_unit_name(unit)))
                .add(QStringLiteral("datetime"), date_time_json(file.get_unit_datetime(unit)))
                .add(QStringLiteral("sensors"), std::move(sensors)));
    }

    Json tachometers = Json::array();
    for (const int index : file.available_tachometers()) {
        const std::optional<hdf::TachometerDataset> dataset = file.get_tachometer_dataset(index);
        tachometers.append(
            Json::object()
                .add(QStringLiteral("index"), index)
                .add(QStringLiteral("name"), Json::optional(file.get_tachometer_name(index)))
                .add(QStringLiteral("path"), Json::optional(file.get_tachometer_path(index)))
                .add(QStringLiteral("sample_rate"),
                     Json::optional(file.get_tachometer_sample_rate(index)))
                .add(QStringLiteral("pulse_count"),
                     dataset ? Json(static_cast<std::int64_t>(dataset->size())) : Json()));
    }

    Json root = Json::object();
    root.add(QStringLiteral("file"), path)
        .add(QStringLiteral("attributes"), std::move(attributes))
        .add(QStringLiteral("units"), std::move(units))
        .add(QStringLiteral("tachometers"), std::move(tachometers));
    return root;
}

}  // namespace

int run_info(const CommandContext& /*context*/, const QStringList& args) {
    const CommandArgs parsed = parse_command_args(args, INFO_SYNTAX);
    if (parsed.help) {
        write_text(stdout, INFO_SYNTAX.usage);
        return EXIT_SUCCESS_CODE;
    }
    // The parser allows at most one positional but does not require it, so absence is checked
    // here.
    if (parsed.positional.isEmpty()) {
        throw UsageError(QStringLiteral("Не указан файл"), INFO_SYNTAX.usage);
    }
    // A relative path is resolved against the current directory. The JSON shows it with native
    // separators.
    const QString path = QFileInfo(parsed.positional.front()).absoluteFilePath();

    log::open_run_log(std::filesystem::current_path() / "logs", QDateTime::currentDateTime());
    log::info(QStringLiteral("vorna-cli info %1").arg(path));
    QByteArray text;
    try {
        // The helper reads the file first, so a damaged one fails here with a
        // reason instead of crashing the command.
        probe::IsolatedReader().verify(path);
        // This is reached only if verify did not throw; both failures land in the same handler
        // below.
        HDFFile file = HDFFile::open_file_read_only(std::filesystem::path(path.toStdString()));
        text = file_json(file, QDir::toNativeSeparators(path)).text();
    } catch (const std::exception& e) {
        // Standard output stays for the JSON: the failure goes to the log and standard error.
        log::error(
            QStringLiteral("Ошибка чтения файла %1\n%2").arg(path, QString::fromUtf8(e.what())));
        write_line(stderr, QStringLiteral("Не удалось прочитать файл %1: %2")
                               .arg(path, QString::fromUtf8(e.what())));
        return EXIT_FAILURE_CODE;
    }
    // The JSON text was built completely before this point, so standard output gets either the
    // whole document or nothing.
    write_text(stdout, QString::fromUtf8(text));
    return EXIT_SUCCESS_CODE;
}

}  // namespace vorna::cli

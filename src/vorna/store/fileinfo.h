#pragma once

#include <QDate>
#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace vorna::hdf {
struct FileSummary;
}

namespace vorna::store {

// How an absent value of a stored file is shown and written.
inline const QString NO_INFO_TEXT = QStringLiteral("Отсутствует");

// The record of one readable measurement file, read once when the data
// folder is listed. Every attribute may be absent.
struct FileInfo {
    QString path;
    QString name;
    std::optional<QDateTime> date_time;
    std::optional<std::int64_t> number_of_samples;
    std::optional<QString> train_type;
    std::optional<QString> train_serial;
    std::optional<double> mileage;
    std::optional<QString> work_mode;
    std::optional<double> load_level;
    std::optional<QString> technical_condition;

    // The record of the file at `path` with `summary`.
    static FileInfo from_summary(const hdf::FileSummary& summary, const QString& path);
};

// A locomotive as the filters know it: (train type, train number), either of
// which may be absent from a file.
using TypeSerial = std::pair<std::optional<QString>, std::optional<QString>>;

// The collection date of a record; an invalid date when it has no date-time.
QDate record_date(const FileInfo& info);
TypeSerial record_type_serial(const FileInfo& info);
// "{type} {serial}" as the locomotive filter lists it, absent parts named.
QString type_serial_text(const TypeSerial& type_serial);

}  // namespace vorna::store

Q_DECLARE_METATYPE(vorna::store::FileInfo)

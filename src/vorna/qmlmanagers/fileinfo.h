#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <optional>

namespace vorna::api {
class HDFFile;
}

namespace vorna::managers::datatable {

// The record of one readable measurement file, read once when the table is
// filled. Every attribute may be absent.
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

    // Reads the eight file attributes of an open file.
    static FileInfo from_file(const api::HDFFile& file, const QString& path);
    // Opens the file read-only (a file without write permission is an
    // ordinary file here), reads it and closes it. Throws on any failure.
    static FileInfo from_path(const QString& path);
};

}  // namespace vorna::managers::datatable

Q_DECLARE_METATYPE(vorna::managers::datatable::FileInfo)

#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <optional>

namespace vorna::hdf {
struct FileSummary;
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

    // The record of the file at `path` with `summary`.
    static FileInfo from_summary(const hdf::FileSummary& summary, const QString& path);
};

}  // namespace vorna::managers::datatable

Q_DECLARE_METATYPE(vorna::managers::datatable::FileInfo)

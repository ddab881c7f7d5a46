#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace vorna::hdf {

class HDFFile;

// What the data table and the report take from a measurement file: the
// eight file attributes and side A's collection start. Every value may be
// absent.
struct FileSummary {
    std::optional<QDateTime> date_time;
    std::optional<std::int64_t> number_of_samples;
    std::optional<QString> train_type;
    std::optional<QString> train_serial;
    std::optional<double> mileage;
    std::optional<QString> working_mode;
    std::optional<double> load_level;
    std::optional<QString> technical_condition;
    std::optional<QDateTime> unit_a_date_time;
    // Why side A's date-time could not be read, when it could not: the table
    // lists such a file, only a report over it fails.
    QString unit_a_date_time_error;

    friend bool operator==(const FileSummary&, const FileSummary&) = default;

    // Reads an open file. Throws HDF5Error when a file attribute cannot be read.
    static FileSummary read(const HDFFile& file);
};

}  // namespace vorna::hdf

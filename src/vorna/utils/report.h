#pragma once

#include <vorna/analysis/settings.h>

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace vorna::utils {

// One channel's row of a levels table. Accelerations are in the unit of
// ReportLevels; the velocities are in mm/s.
struct ReportChannelLevels {
    QString channel;  // "A 1" .. "B 16"
    double v_rms = 0.0;
    double a_rms = 0.0;
    double a_peak = 0.0;
    double crest = 0.0;
    std::optional<char> zone;  // 'A' .. 'D'
    // Where the file stands on the channel's history: the mean RMS velocity
    // of the series it belongs to, and its state there ("Норма",
    // "Предупреждение", "Тревога"); each reads as a dash when absent.
    std::optional<double> baseline;
    QString state;
};

// The levels of one file of the report.
struct ReportFileLevels {
    QString file_name;
    std::optional<QDateTime> date_time;
    std::vector<ReportChannelLevels> channels;
    // Why there are no levels (Russian, for the reader of the protocol);
    // empty when `channels` holds them.
    QString error;
};

// The unit of the input samples, as the analysis settings name it.
using ReportUnit = analysis::InputUnit;

// The vibration levels section: one table per file, latest file first.
struct ReportLevels {
    ReportUnit unit = ReportUnit::MetresPerSecondSquared;
    std::vector<ReportFileLevels> files;
};

// "м/с²", "g", "мм/с".
QString report_unit_text(ReportUnit unit);

// Genitive month names, 1..12 ("января" .. "декабря").
QString month_convert(int month);

// "Отчет {train_type} {train_serial} {YYYYMMDD}.docx"
QString report_file_name(const QString& train_type, const QString& train_serial,
                         const QDate& report_date);

// Builds the vibration inspection protocol and saves it at file_path,
// replacing a file of that name.
//
// fields: report_date (QDate), start_date and end_date (QDateTime),
// train_type, train_serial (QString), mileage (double), company_name,
// company_city, user_name, device_name, device_serial (QString).
// data_list: one QVariantList of five values per row, latest file first:
// time text "HH:mm", load_level (double, or a text), working_mode,
// technical_condition, state ("норма").
//
// Numbers are written as number texts. Throws std::runtime_error (with its
// message) when a key is missing, a date is unreadable, a row does not hold
// five values or the file cannot be written (a missing folder included); on
// failure an earlier file at file_path stays as it was and nothing else is
// left behind.
//
// With `levels`, a section "Уровни вибрации" follows the results table: per
// file a line naming it and a table of its channels, or a line saying why
// its levels are missing. Without it the document is the protocol alone.
void generate_report(const QVariantMap& fields, const QVariantList& data_list,
                     const QString& file_path,
                     const std::optional<ReportLevels>& levels = std::nullopt);

}  // namespace vorna::utils

#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace vorna::utils {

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
void generate_report(const QVariantMap& fields, const QVariantList& data_list,
                     const QString& file_path);

}  // namespace vorna::utils

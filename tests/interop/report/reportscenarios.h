// Report inputs shared by the interop tests; check_report.py holds the texts
// each one must produce, written out independently.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace vorna::testing {

struct ReportScenario {
    QVariantMap fields;
    QVariantList rows;
};

inline QVariantMap report_fields(QDate report_date, QDateTime start, QDateTime end,
                                 const QString& serial, double mileage) {
    return {
        {QStringLiteral("report_date"), report_date},
        {QStringLiteral("start_date"), start},
        {QStringLiteral("end_date"), end},
        {QStringLiteral("train_type"), QStringLiteral("2ТЭ116")},
        {QStringLiteral("train_serial"), serial},
        {QStringLiteral("mileage"), mileage},
        // Spaces at both ends and XML's special characters, written as they are.
        {QStringLiteral("company_name"), QStringLiteral("  ООО «Депо & Ко» <ТЧЭ-7>  ")},
        {QStringLiteral("company_city"), QStringLiteral("г. Вологда")},
        {QStringLiteral("user_name"), QStringLiteral("Иванов И. И.")},
        {QStringLiteral("device_name"), QStringLiteral("ВК-8")},
        {QStringLiteral("device_serial"), QStringLiteral("SN 0042")},
    };
}

// Three collections of one day, rows latest first.
inline ReportScenario march_report() {
    return {
        report_fields(QDate(2024, 3, 5), QDateTime(QDate(2024, 3, 5), QTime(9, 5)),
                      QDateTime(QDate(2024, 3, 5), QTime(14, 7)), QStringLiteral("0457"), 123456.0),
        {
            QVariantList{QStringLiteral("14:07"), 750.5, QStringLiteral("Нагрузка 100%"),
                         QStringLiteral("Исправен"), QStringLiteral("норма")},
            QVariantList{QStringLiteral("11:30"), 400.0, QStringLiteral("Холостой ход"),
                         QStringLiteral("Стук\nв цилиндре 3"), QStringLiteral("норма")},
            QVariantList{QStringLiteral("09:05"), 15.25, QStringLiteral("Холостой ход"), QString(),
                         QStringLiteral("норма")},
        }};
}

// An earlier report of the same name, with other values, that march_report replaces.
inline ReportScenario replaced_report() {
    return {report_fields(QDate(2024, 3, 5), QDateTime(QDate(2024, 3, 5), QTime(8, 0)),
                          QDateTime(QDate(2024, 3, 5), QTime(8, 30)), QStringLiteral("9999"), 1.0),
            {
                QVariantList{QStringLiteral("08:30"), 1.0, QStringLiteral("старый"),
                             QStringLiteral("старый"), QStringLiteral("норма")},
            }};
}

// One file: equal start and end, no rows at all.
inline ReportScenario december_report() {
    const QDateTime only(QDate(2024, 11, 30), QTime(23, 59));
    return {report_fields(QDate(2024, 12, 1), only, only, QStringLiteral("0012"), 98765.25), {}};
}

}  // namespace vorna::testing

// Report inputs shared by the interop tests; check_report.py holds the texts
// each one must produce, written out independently.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "vorna/utils/report.h"

#include <optional>

namespace vorna::testing {

struct ReportScenario {
    QVariantMap fields;
    QVariantList rows;
    std::optional<utils::ReportLevels> levels;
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
        },
        std::nullopt};
}

// An earlier report of the same name, with other values, that march_report replaces.
inline ReportScenario replaced_report() {
    return {report_fields(QDate(2024, 3, 5), QDateTime(QDate(2024, 3, 5), QTime(8, 0)),
                          QDateTime(QDate(2024, 3, 5), QTime(8, 30)), QStringLiteral("9999"), 1.0),
            {
                QVariantList{QStringLiteral("08:30"), 1.0, QStringLiteral("старый"),
                             QStringLiteral("старый"), QStringLiteral("норма")},
            },
            std::nullopt};
}

// The march report with its levels, in g: the latest file with every
// channel, the second without levels, the earliest with one channel.
inline ReportScenario march_levels_report() {
    ReportScenario scenario = march_report();
    utils::ReportFileLevels latest{QStringLiteral("VM_20240305_140700.h5"),
                                   QDateTime(QDate(2024, 3, 5), QTime(14, 7)),
                                   {},
                                   {}};
    for (int i = 1; i <= 16; ++i) {
        const QString name = QStringLiteral("%1 %2").arg(i <= 8 ? "A" : "B").arg(i);
        std::optional<char> zone;
        if (i < 16) {
            zone = static_cast<char>('A' + (i - 1) / 4);
        }
        // Every state in turn, and a dash for a channel the history lacks.
        static const QStringList states = {QStringLiteral("Норма"),
                                           QStringLiteral("Предупреждение"),
                                           QStringLiteral("Тревога"), QString()};
        const QString state = states[(i - 1) % 4];
        latest.channels.push_back({name, 0.5 * i + 0.004, 0.0123 * i, 0.04 * i, 3.2, zone,
                                   state.isEmpty() ? std::nullopt : std::optional(0.25 * i + 0.001),
                                   state});
    }
    utils::ReportFileLevels missing{QStringLiteral("VM_20240305_113000.h5"),
                                    QDateTime(QDate(2024, 3, 5), QTime(11, 30)),
                                    {},
                                    QStringLiteral("уровни вибрации не рассчитаны")};
    utils::ReportFileLevels earliest{
        QStringLiteral("VM_20240305_090500.h5"),
        QDateTime(QDate(2024, 3, 5), QTime(9, 5)),
        {{QStringLiteral("A 1"), 12.3456, 0.98765, 4.5, 4.5564, 'D', std::nullopt, QString()}},
        {}};
    scenario.levels = utils::ReportLevels{utils::ReportUnit::G, {latest, missing, earliest}};
    return scenario;
}

// One file: equal start and end, no rows at all.
inline ReportScenario december_report() {
    const QDateTime only(QDate(2024, 11, 30), QTime(23, 59));
    return {report_fields(QDate(2024, 12, 1), only, only, QStringLiteral("0012"), 98765.25),
            {},
            std::nullopt};
}

}  // namespace vorna::testing

#pragma once

#include <QString>

#include <filesystem>

namespace vorna::config {

// "report.toml": the five texts heading every report, read once at start-up.
// The system never writes this file.
class ReportFile {
public:
    explicit ReportFile(const std::filesystem::path& root_dir);

    QString company_name = QStringLiteral("{Название предприятия}");
    QString company_city = QStringLiteral("{Город}");
    QString user_name = QStringLiteral("{Имя пользователя}");
    QString device_name = QStringLiteral("{Имя устройства}");
    QString device_serial = QStringLiteral("{Серийный номер устройства}");
};

}  // namespace vorna::config

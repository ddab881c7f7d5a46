#include "reportfile.h"

#include "tomldocument.h"
#include "vorna/common/runlog.h"

namespace vorna::config {

ReportFile::ReportFile(const std::filesystem::path& root_dir) {
    TomlDocument document;
    try {
        document = TomlDocument::load(root_dir / "report.toml");
    } catch (const std::exception& e) {
        vorna::log::error(
            QStringLiteral("Ошибка чтения параметров отчета. %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    const std::pair<const char*, QString*> fields[] = {{"company_name", &company_name},
                                                       {"company_city", &company_city},
                                                       {"user_name", &user_name},
                                                       {"device_name", &device_name},
                                                       {"device_serial", &device_serial}};
    for (const auto& [key, field] : fields) {
        const TomlValue* value = document.root().find(key);
        if (value != nullptr && value->is_string()) {
            *field = QString::fromStdString(value->as_string());
        } else {
            // The placeholder stays visible in the report, which shows what to fill in.
            vorna::log::warning(
                QStringLiteral("В файле report.toml нет текстового ключа %1, в отчете будет %2")
                    .arg(QLatin1String(key), *field));
        }
    }
}

}  // namespace vorna::config

/*
 * Reads the five report heading texts once, in the constructor, from report.toml. Each key's value
 * is turned into text by field_text, which accepts numbers, booleans and dates as well as strings.
 * A missing key, an array or a table keeps the placeholder that the header sets and logs a warning
 * naming the key and that placeholder. A file that cannot be read or parsed is logged as an error,
 * and then all five placeholders stay.
 */
#include "reportfile.h"

#include "tomlfile.h"
#include "vorna/common/numbertext.h"
#include "vorna/common/runlog.h"
#include "vorna/toml/tomldocument.h"

#include <optional>

namespace vorna::config {
namespace {

// The file is written by hand: a serial number or a year typed without quotes
// is meant as that text.
std::optional<QString> field_text(const toml::TomlValue& value) {
    switch (value.kind()) {
        case toml::TomlValue::Kind::STRING:
            return qtext(value.as_string());
        case toml::TomlValue::Kind::INTEGER:
            // Example: device_serial = 1042 without quotes gives the text "1042"; a float is
            // formatted by number_text, the function also used to write floats.
            return QString::number(value.as_integer());
        case toml::TomlValue::Kind::FLOAT:
            return QString::fromStdString(number_text(value.as_float()));
        case toml::TomlValue::Kind::BOOLEAN:
            return value.as_boolean() ? QStringLiteral("true") : QStringLiteral("false");
        case toml::TomlValue::Kind::OTHER:
            // A date or time, as it was written.
            return qtext(value.as_other().literal);
        case toml::TomlValue::Kind::ARRAY:
        case toml::TomlValue::Kind::TABLE:
            break;
    }
    return std::nullopt;
}

}  // namespace

ReportFile::ReportFile(const std::filesystem::path& root_dir) {
    toml::TomlDocument document;
    try {
        document = toml::TomlDocument::load(root_dir / "report.toml");
    } catch (const std::exception& e) {
        vorna::log::error(
            QStringLiteral("Ошибка чтения параметров отчета. %1").arg(QString::fromUtf8(e.what())));
        // Leaving here keeps every member at its placeholder.
        return;
    }
    // Each pair points at a member of this object, so the loop writes into the members directly;
    // the array order is also the order of any warnings.
    const std::pair<const char*, QString*> fields[] = {{"company_name", &company_name},
                                                       {"company_city", &company_city},
                                                       {"user_name", &user_name},
                                                       {"device_name", &device_name},
                                                       {"device_serial", &device_serial}};
    for (const auto& [key, field] : fields) {
        const toml::TomlValue* value = document.root().find(key);
        // A missing key and a value of an unusable kind take the same path and produce the same
        // warning.
        const std::optional<QString> text = value != nullptr ? field_text(*value) : std::nullopt;
        if (text) {
            *field = *text;
        } else {
            // The placeholder stays visible in the report, which shows what to fill in.
            vorna::log::warning(
                QStringLiteral("В файле report.toml нет текстового ключа %1, в отчете будет %2")
                    .arg(QLatin1String(key), *field));
        }
    }
}

}  // namespace vorna::config

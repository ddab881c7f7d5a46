/*
 * Exposes the input history file to QML through three slots. Each catches any std::exception from
 * the file, logs it and returns an empty result, so a history failure never reaches QML. getList
 * reverses the file's list so that the newest value comes first.
 */
#include "historymanager.h"

#include <vorna/common/runlog.h>
#include <vorna/config/historyfile.h>
#include <vorna/config/instances.h>

#include <exception>

namespace vorna::managers {

namespace {
// A history file that cannot be written costs the operator the suggestions,
// never the running application.
void report_failure(const std::exception& e) {
    // Every history failure is logged under the same message, whether from reading or writing.
    log::failure(QStringLiteral("Ошибка записи истории ввода"), e);
}
}  // namespace

HistoryManager::HistoryManager(QObject* parent) : QObject(parent) {}

QString HistoryManager::getValue(const QString& field) const {
    try {
        return config::history_file().get_last(field);
    } catch (const std::exception& e) {
        report_failure(e);
        return {};
    }
}

QVariantList HistoryManager::getList(const QString& field) const {
    // Stays empty when reading fails, so QML gets an empty list.
    QStringList values;
    try {
        values = config::history_file().get_list(field);
    } catch (const std::exception& e) {
        report_failure(e);
    }
    QVariantList newest_first;
    // Walks the file's list from its end, so its last entry comes first.
    for (auto it = values.crbegin(); it != values.crend(); ++it) {
        newest_first.append(*it);
    }
    return newest_first;
}

void HistoryManager::addValue(const QString& field, const QString& value) {
    try {
        config::history_file().append_list(field, value);
    } catch (const std::exception& e) {
        report_failure(e);
    }
}

}  // namespace vorna::managers

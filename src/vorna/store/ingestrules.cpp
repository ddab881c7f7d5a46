/*
 * Decides by name alone which folders the ingester passes over and which files it may take, and
 * words the reason for an unsettled file.
 */
#include "ingestrules.h"

namespace vorna::store {

bool ingest_skips_folder(const QString& name) {
    return name.startsWith(u'.');
}

bool ingest_takes_file(const QString& name) {
    return !name.startsWith(u'.') && name.endsWith(QLatin1String(".h5")) &&
           !name.endsWith(QLatin1String(".tmp")) &&
           !name.contains(QLatin1String(".sync-conflict-"));
}

QString unsettled_reason(std::chrono::seconds settle) {
    return QStringLiteral("файл изменялся менее %1 с назад").arg(settle.count());
}

}  // namespace vorna::store

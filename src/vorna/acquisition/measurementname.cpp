/*
 * Builds a measurement's final file name from the train's typed texts and the collection time. It
 * also gives the hidden working name that the file is written under until a rename gives it that
 * final name.
 */
#include "measurementname.h"

#include <vorna/common/filenamesafe.h>

namespace vorna::acquisition {

QString measurement_file_name(const QString& train_type, const QString& train_serial,
                              const QDateTime& collection_time, bool error_mark) {
    QString name = QStringLiteral("%1_%2_%3_%4%5.h5")
                       .arg(file_name_safe(train_type), file_name_safe(train_serial),
                            collection_time.toString(QStringLiteral("yyyyMMdd")),
                            collection_time.toString(QStringLiteral("HHmmss")),
                            error_mark ? QStringLiteral("_E") : QString());
    // A leading dot would hide the file from the folder's listing.
    if (name.startsWith(u'.')) {
        name[0] = u'_';
    }
    return name;
}

QString partial_file_name(const QString& name) {
    // For "x.h5" this gives ".x.h5.partial".
    return u'.' + name + QStringLiteral(".partial");
}

}  // namespace vorna::acquisition

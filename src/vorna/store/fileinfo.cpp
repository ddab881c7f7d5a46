/*
 * Turns a file summary into the FileInfo record of the data-folder listing and derives the keys
 * the filters group by, with text for absent parts.
 */
#include "fileinfo.h"

#include <vorna/hdf/filesummary.h>

#include <QFileInfo>

namespace vorna::store {

FileInfo FileInfo::from_summary(const hdf::FileSummary& summary, const QString& path) {
    // The initialisers follow FileInfo's field order; the name is the last path component, e.g.
    // "/data/x/b.h5" gives "b.h5".
    return FileInfo{path,
                    QFileInfo(path).fileName(),
                    summary.date_time,
                    summary.number_of_samples,
                    summary.train_type,
                    summary.train_serial,
                    summary.mileage,
                    summary.working_mode,
                    summary.load_level,
                    summary.technical_condition};
}

QDate record_date(const FileInfo& info) {
    return info.date_time ? info.date_time->date() : QDate();
}

TypeSerial record_type_serial(const FileInfo& info) {
    return {info.train_type, info.train_serial};
}

QString type_serial_text(const TypeSerial& type_serial) {
    // A type "ТЭ10" with no serial gives "ТЭ10 Отсутствует".
    return QStringLiteral("%1 %2").arg(type_serial.first.value_or(NO_INFO_TEXT),
                                       type_serial.second.value_or(NO_INFO_TEXT));
}

}  // namespace vorna::store

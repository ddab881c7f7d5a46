#pragma once

#include <QDateTime>
#include <QString>

namespace vorna::acquisition {

// "{train_type}_{train_serial}_{yyyyMMdd}_{HHmmss}[_E].h5", the typed texts
// made safe as above; a leading dot becomes "_" so the file is never hidden.
QString measurement_file_name(const QString& train_type, const QString& train_serial,
                              const QDateTime& collection_time, bool error_mark);

// The name a file is written under before it is renamed to `name`: hidden and
// not ending in ".h5", so a listing of "*.h5" never sees a file being written.
QString partial_file_name(const QString& name);

}  // namespace vorna::acquisition

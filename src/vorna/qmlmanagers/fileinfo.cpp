/*
 * Builds the table record of one measurement file from a summary already read from it. The path is
 * kept as given, the name is its last component, and the summary's attributes follow positionally,
 * so their order must match FileInfo's fields.
 */
#include "fileinfo.h"

#include <vorna/hdf/filesummary.h>

#include <QFileInfo>

namespace vorna::managers::datatable {

FileInfo FileInfo::from_summary(const hdf::FileSummary& summary, const QString& path) {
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

}  // namespace vorna::managers::datatable

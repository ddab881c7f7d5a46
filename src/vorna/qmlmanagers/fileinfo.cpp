#include "fileinfo.h"

#include <vorna/hdf/hdffile.h>

#include <QFileInfo>

namespace vorna::managers::datatable {

FileInfo FileInfo::from_file(const api::HDFFile& file, const QString& path) {
    FileInfo info;
    info.path = path;
    info.name = QFileInfo(path).fileName();
    info.date_time = file.date_time();
    info.number_of_samples = file.number_of_samples();
    info.train_type = file.train_type();
    info.train_serial = file.train_serial();
    info.mileage = file.mileage();
    info.work_mode = file.working_mode();
    info.load_level = file.load_level();
    info.technical_condition = file.technical_condition();
    return info;
}

FileInfo FileInfo::from_path(const QString& path) {
    api::HDFFile file = api::HDFFile::open_file_read_only(path.toStdString());
    FileInfo info = from_file(file, path);
    // close() reports a failure that the destructor would swallow.
    file.close();
    return info;
}

}  // namespace vorna::managers::datatable

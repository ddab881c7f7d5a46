#include "drivelist.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <unistd.h>

namespace vorna::managers {

QStringList mounted_drives() {
    QStringList drives;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady() ||
            !volume.device().startsWith(QByteArrayLiteral("/dev/"))) {
            continue;
        }
        // Containers bind-mount single files from a disk (/etc/hosts and the
        // like); only a directory can receive a copy.
        const QString root = volume.rootPath();
        if (QFileInfo(root).isDir()) {
            drives.append(root);
        }
    }
    return drives;
}

bool is_writable_directory(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isDir()) {
        return false;
    }
    // access() asks the kernel, so a read-only mount counts as not writable too.
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

}  // namespace vorna::managers

#pragma once

#include <QString>
#include <QStringList>

namespace vorna::managers {

// Root directories of the mounted partitions of physical devices, in the
// order the platform lists them: the places a measurement file can be copied
// to. Network shares, memory and pseudo file systems are left out.
QStringList mounted_drives();

// True when `path` names an existing directory that this process may write to.
bool is_writable_directory(const QString& path);

}  // namespace vorna::managers

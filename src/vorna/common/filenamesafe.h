#pragma once

#include <QString>

namespace vorna {

// The text as typed, with every character that could lead out of the target
// folder or that a file system refuses in a name (control characters,
// / \ : * ? " < > |) replaced by "_". External drives are often FAT or NTFS,
// so their reserved characters count too.
QString file_name_safe(const QString& text);

}  // namespace vorna

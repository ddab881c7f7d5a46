// The container of a document: a zip archive of XML parts, saved so that a
// failed write never leaves a partial file behind.
#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace vorna::utils {

// One part of a package: its name inside the container and its bytes.
using DocxPart = std::pair<QString, QByteArray>;

// The zip archive of the parts, stored in the given order (deflated).
// Throws std::runtime_error when the archive cannot be built.
QByteArray zip_package(const std::vector<DocxPart>& parts);

// Writes bytes to a temporary file beside file_path, flushes it to the device,
// renames it over file_path and flushes the folder. A missing folder or any
// failed write or flush throws std::runtime_error naming the path, with
// nothing left behind.
void save_file_replacing(const QString& file_path, const QByteArray& bytes);

}  // namespace vorna::utils

#pragma once

#include <QDateTime>

#include <filesystem>

namespace vorna::catalog {

// Moves a damaged catalogue file out of the way as
// "{file name}.damaged-{yyMMdd_HHmmss}" (local time `now`), so that a fresh
// one can be made in its place and the old one can still be looked at.
// Returns the new path. Throws CatalogError when it cannot be moved.
std::filesystem::path set_aside(const std::filesystem::path& file, const QDateTime& now);

}  // namespace vorna::catalog

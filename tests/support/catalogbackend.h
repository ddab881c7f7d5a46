#pragma once

// The catalogue's two backends as a test parameter: behaviour that does not
// depend on the backend is tested on both.

#include <QCryptographicHash>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vorna::test {

enum class CatalogBackend { sqlite, postgresql };

inline const auto BOTH_CATALOGS =
    ::testing::Values(CatalogBackend::sqlite, CatalogBackend::postgresql);

inline std::string catalog_name(const ::testing::TestParamInfo<CatalogBackend>& info) {
    return info.param == CatalogBackend::sqlite ? "SQLite" : "PostgreSQL";
}

inline void PrintTo(CatalogBackend backend, std::ostream* out) {
    *out << (backend == CatalogBackend::sqlite ? "SQLite" : "PostgreSQL");
}

// A stand-in for a file's SHA-256 (a server catalogue knows files by it):
// that of its path, so that every path stands for other bytes.
inline QString sha256_of(const QString& path) {
    return QString::fromLatin1(
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace vorna::test

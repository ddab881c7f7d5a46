#pragma once

// Runs a test on either catalogue: the embedded one of the application root,
// or a depot's server (a fresh database on the cluster the test binary
// shares, schema made), through the address the process opens catalogues at.

#include "pgcluster.h"

#include <vorna/catalog/pgcatalog.h>
#include <vorna/store/catalogscan.h>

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

// Every catalogue the process opens from now on is on `backend`.
inline void use_catalog(CatalogBackend backend) {
    if (backend == CatalogBackend::sqlite) {
        store::set_catalog_address(QString());
        return;
    }
    PgCluster& cluster = PgCluster::shared();
    const QString uri =
        cluster.uri(QStringLiteral("postgres"), cluster.create_database(QStringLiteral("app")));
    catalog::PgCatalog::init(uri);
    store::set_catalog_address(uri);
}

// A stand-in for a file's SHA-256 (a server catalogue knows files by it):
// that of its path, so that every path stands for other bytes.
inline QString sha256_of(const QString& path) {
    return QString::fromLatin1(
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace vorna::test

#pragma once

// Runs a test on either catalogue: the embedded one of the application root,
// or a depot's server (a fresh database on the cluster the test binary
// shares, schema made), through the address the process opens catalogues at.

#include "catalogbackend.h"
#include "pgcluster.h"

#include <vorna/catalog/pgcatalog.h>
#include <vorna/store/catalogscan.h>

#include <QString>

namespace vorna::test {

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

}  // namespace vorna::test

#pragma once

#include <vorna/catalog/catalog.h>
#include <vorna/store/catalogscan.h>

#include <QString>

#include <filesystem>
#include <memory>

namespace vorna::cli {

// Logs "{message}. ({reason})" and writes "{message}: {reason}" on stderr;
// returns the failure exit code.
int fail(const QString& message, const QString& reason);

// The catalogue of `root` brought into step with the data folder (what is
// new or changed is catalogued first); `counts` gets what the update did.
// Nothing when it cannot be had, after fail() said why.
std::unique_ptr<catalog::Catalog> updated_catalog(const std::filesystem::path& root,
                                                  store::CatalogCounts* counts = nullptr);

}  // namespace vorna::cli

/*
 * Helpers shared by the commands that work on the catalogue. fail() reports an error both to the
 * run log and to stderr. updated_catalog opens the catalogue of a root and then brings it up to
 * date with the data folder. If either step throws, it reports the failure and returns null, so
 * callers need only check the pointer.
 */
#include "catalogaccess.h"

#include "cliengine.h"
#include "commandargs.h"

#include <vorna/common/runlog.h>
#include <vorna/config/analysisfile.h>
#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>
#include <vorna/probe/isolatedreader.h>

#include <exception>

namespace vorna::cli {

int fail(const QString& message, const QString& reason) {
    log::error(QStringLiteral("%1. (%2)").arg(message, reason));
    write_line(stderr, QStringLiteral("%1: %2").arg(message, reason));
    return EXIT_FAILURE_CODE;
}

// The data path and analysis settings come from config_file() and analysis_file(), not from root,
// so the settings objects must already exist.
std::unique_ptr<catalog::Catalog> updated_catalog(const std::filesystem::path& root,
                                                  store::CatalogCounts* counts) {
    std::unique_ptr<catalog::Catalog> catalog;
    try {
        catalog = store::open_catalog(root);
    } catch (const std::exception& error) {
        fail(QStringLiteral("Каталог недоступен"), QString::fromUtf8(error.what()));
        return nullptr;
    }
    try {
        // Passed to update_catalog so that files are read through the isolated reader.
        probe::IsolatedReader reader;
        const store::CatalogCounts done =
            store::update_catalog(*catalog, config::config_file().data_path(),
                                  config::analysis_file().settings(), reader);
        // counts is optional; it is written only after a successful update.
        if (counts != nullptr) {
            *counts = done;
        }
    } catch (const std::exception& error) {
        fail(QStringLiteral("Каталог не обновлен"), QString::fromUtf8(error.what()));
        // On a failed update the opened catalogue is dropped instead of being returned.
        return nullptr;
    }
    return catalog;
}

}  // namespace vorna::cli

#include "setaside.h"

#include "catalog.h"

#include <string>
#include <system_error>

namespace vorna::catalog {
namespace {

namespace fs = std::filesystem;

fs::path with_suffix(const fs::path& file, const std::string& suffix) {
    fs::path result = file;
    result += suffix;
    return result;
}

void rename_or_throw(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error) {
        throw CatalogError("Cannot move the damaged catalogue " + from.string() + " to " +
                           to.string() + ": " + error.message());
    }
}

}  // namespace

fs::path set_aside(const fs::path& file, const QDateTime& now) {
    const std::string stamp = now.toString(QStringLiteral("yyMMdd_HHmmss")).toStdString();
    fs::path target = with_suffix(file, ".damaged-" + stamp);
    // A second damage within the same second must not overwrite the first.
    for (int n = 2; fs::exists(target); ++n) {
        target = with_suffix(file, ".damaged-" + stamp + "-" + std::to_string(n));
    }
    // The journal files go first: a stale "-wal" left beside the fresh
    // catalogue would be replayed into it. They take the new main name plus
    // their own ending, so SQLite still opens the three together.
    for (const char* ending : {"-wal", "-shm"}) {
        const fs::path companion = with_suffix(file, ending);
        std::error_code error;
        if (fs::exists(fs::symlink_status(companion, error))) {
            rename_or_throw(companion, with_suffix(target, ending));
        }
    }
    rename_or_throw(file, target);
    return target;
}

}  // namespace vorna::catalog

#pragma once

#include "tomlfile.h"

#include <QDate>
#include <QString>

#include <map>
#include <optional>

namespace vorna::config {

// "baselines.toml": from which day each locomotive's baselines are taken, set
// after a repair. One table per locomotive, named as the data table's filter
// names it, with a TOML local date:
//   ["ТЭ10 1234"]
//   since = 2026-05-01
// Missing until the first start is set; a locomotive without a table takes
// its baselines from its first collections.
class BaselinesFile : public TomlFile {
public:
    explicit BaselinesFile(const std::filesystem::path& root_dir);

    // Every locomotive's start; a table without a usable date is logged and
    // left out.
    std::map<QString, QDate> starts() const;
    std::optional<QDate> start(const QString& locomotive) const;

    // Sets (or, with nothing, removes) a locomotive's start and saves. Throws
    // std::invalid_argument for an invalid date, toml::TomlFileError when the
    // file cannot be written (the document stays as it was).
    void set_start(const QString& locomotive, const std::optional<QDate>& since);
};

}  // namespace vorna::config

#pragma once

#include <vorna/analysis/fileanalysis.h>
#include <vorna/analysis/settings.h>
#include <vorna/catalog/catalog.h>
#include <vorna/hdf/filesummary.h>

#include <QString>

// Between the analysis of a stored file and its catalogue record.
namespace vorna::store {

// The settings as the catalogue keeps them with levels; the key changes with
// anything that changes a result (the zone limits too).
catalog::LevelsSettings levels_settings(const analysis::Settings& settings);

// The record's attributes from a file's summary.
void set_attributes(catalog::FileRecord& record, const hdf::FileSummary& summary);

// The record's levels from the analysis of the file under `settings`.
void set_levels(catalog::FileRecord& record, const analysis::FileLevels& levels,
                const analysis::Settings& settings);

// The analysis result a record keeps, for those who read levels from the
// catalogue; sample rate and count are not kept.
analysis::FileLevels levels_of(const catalog::FileRecord& record);

// The file's summary as the record keeps it.
hdf::FileSummary summary_of(const catalog::FileRecord& record);

}  // namespace vorna::store

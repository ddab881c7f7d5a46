#pragma once

#include "historyplan.h"

#include <filesystem>

namespace vorna::demo {

// Writes `collection` into `folder` as a collection of both simulated boards
// stores it: the boards' samples (2^samples_power per channel) converted with
// gain 1 and the simulated boards' coefficient, and the pulses of the default
// tachometer preset. The file appears under its collection name only once it
// is complete. Returns its path; throws hdf::HDF5Error or
// std::filesystem::filesystem_error.
std::filesystem::path write_collection(const std::filesystem::path& folder,
                                       const PlannedCollection& collection, int samples_power);

}  // namespace vorna::demo

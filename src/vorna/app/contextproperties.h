#pragma once

#include <filesystem>
#include <vector>

class QQmlContext;

namespace vorna::app {

// The sample sizes the operator can choose: 2^10 .. 2^21.
std::vector<int> sample_sizes();

// The collection time in seconds of each sample size at `sample_rate`, as
// shown next to it: whole seconds above 4 s, two decimals below.
std::vector<double> sample_times(const std::vector<int>& sizes, int sample_rate);

// Sets the root-context properties that never change during a run:
// applicationDirPath, applicationName, applicationVersion, organizationName,
// sideNames, sensorAmount, sensorNames, tachometerNames,
// tachometerValidSensors, markerAmount, sampleSizeList, sampleTimesList.
void set_fixed_context_properties(QQmlContext& context, const std::filesystem::path& root);

}  // namespace vorna::app

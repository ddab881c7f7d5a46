#pragma once

#include <filesystem>

namespace vorna::config {

class ConfigFile;
class TachometersPresetsFile;
class HistoryFile;
class LocomotivesFile;
class ReportFile;
class AnalysisFile;
class BaselinesFile;

// Creates the process-wide settings and list objects for the application root
// `root`, in this order: config_file, tachometer_presets_file, history_file,
// locomotives_file, report_file, analysis_file, baselines_file. Each reads or creates its
// file; what they log reaches the run log. Called once at start-up (a second call replaces them).
void create_settings_objects(const std::filesystem::path& root);

// The process-wide instances; create_settings_objects must have run.
// create_settings_objects() ran (tools and tests may do without).
bool settings_objects_created();
ConfigFile& config_file();
TachometersPresetsFile& tachometer_presets_file();
HistoryFile& history_file();
LocomotivesFile& locomotives_file();
ReportFile& report_file();
AnalysisFile& analysis_file();
BaselinesFile& baselines_file();

}  // namespace vorna::config

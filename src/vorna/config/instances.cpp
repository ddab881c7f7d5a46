/*
 * Holds one object of each settings class in file-local unique pointers and hands them out by
 * reference. create_settings_objects fills the pointers, and the accessors reach them through
 * instance(). Calling an accessor before creation throws std::logic_error instead of dereferencing
 * null. A second creation call destroys the earlier objects, so references taken before it must
 * not be used afterwards.
 */
#include "instances.h"

#include "analysisfile.h"
#include "baselinesfile.h"
#include "configfile.h"
#include "historyfile.h"
#include "locomotivesfile.h"
#include "reportfile.h"
#include "tachometerspresetsfile.h"

#include <memory>
#include <stdexcept>

namespace vorna::config {
namespace {

std::unique_ptr<ConfigFile> config_instance;
std::unique_ptr<TachometersPresetsFile> presets_instance;
std::unique_ptr<HistoryFile> history_instance;
std::unique_ptr<LocomotivesFile> locomotives_instance;
std::unique_ptr<ReportFile> report_instance;
std::unique_ptr<AnalysisFile> analysis_instance;
std::unique_ptr<BaselinesFile> baselines_instance;

template <typename T>
T& instance(const std::unique_ptr<T>& pointer) {
    // Every accessor goes through this check, so using a settings object too early fails loudly
    // instead of crashing.
    if (!pointer) {
        throw std::logic_error("settings objects are not created yet");
    }
    return *pointer;
}

}  // namespace

void create_settings_objects(const std::filesystem::path& root) {
    // The root is published first, before any file object is constructed.
    ConfigFile::APP_ROOT_PATH = QString::fromStdString(root.string());
    // If one constructor throws, the objects made before it are already replaced and the later
    // pointers keep their earlier value.
    config_instance = std::make_unique<ConfigFile>(root);
    presets_instance = std::make_unique<TachometersPresetsFile>(root);
    history_instance = std::make_unique<HistoryFile>(root);
    locomotives_instance = std::make_unique<LocomotivesFile>(root);
    report_instance = std::make_unique<ReportFile>(root);
    analysis_instance = std::make_unique<AnalysisFile>(root);
    baselines_instance = std::make_unique<BaselinesFile>(root);
}

bool settings_objects_created() {
    // Only the config pointer is checked, because create_settings_objects assigns it first, before
    // any other object.
    return config_instance != nullptr;
}

ConfigFile& config_file() {
    return instance(config_instance);
}
TachometersPresetsFile& tachometer_presets_file() {
    return instance(presets_instance);
}
HistoryFile& history_file() {
    return instance(history_instance);
}
LocomotivesFile& locomotives_file() {
    return instance(locomotives_instance);
}
ReportFile& report_file() {
    return instance(report_instance);
}
AnalysisFile& analysis_file() {
    return instance(analysis_instance);
}

BaselinesFile& baselines_file() {
    return instance(baselines_instance);
}

}  // namespace vorna::config

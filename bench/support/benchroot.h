#pragma once

#include <vorna/common/runlog.h>
#include <vorna/config/instances.h>

#include <QDateTime>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace vorna::bench {

// A temporary application root for one benchmark run, in `folder` or the
// system's temporary folder: its own HOME (the settings write their default
// save folder there), run log and settings objects, and a save folder with
// its data folder. Removed with the object.
class BenchRoot {
public:
    BenchRoot(const std::optional<std::string>& folder, const QString& name)
        : temp_(folder ? QString::fromStdString(*folder) + "/" + name + "-XXXXXX"
                       : QDir::tempPath() + "/" + name + "-XXXXXX") {
        if (!temp_.isValid()) {
            return;
        }
        root = temp_.path().toStdString();
        std::filesystem::create_directories(root / "home");
        setenv("HOME", (root / "home").c_str(), 1);
        log::open_run_log(root / "logs", QDateTime::currentDateTime());
        config::create_settings_objects(root);
        save = root / "save";
        std::filesystem::create_directories(save / "Данные");
    }

    bool valid() const { return temp_.isValid(); }

    std::filesystem::path root;
    std::filesystem::path save;

private:
    QTemporaryDir temp_;
};

}  // namespace vorna::bench

#pragma once

#include "catalogscan.h"

#include <vorna/analysis/settings.h>

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

namespace vorna::store {

// Keeps the application's catalogue in step on a worker thread of its own:
// whole updates of the data folder and single files just written, in the
// order asked. The catalogue is opened on that thread; when it cannot be had
// the work is dropped and the reason announced, and the next request tries
// again. Results come back as signals, queued to the thread that made the
// service.
class CatalogService : public QObject {
    Q_OBJECT

public:
    using FolderSource = std::function<QString()>;
    using SettingsSource = std::function<analysis::Settings()>;

    // The catalogue of `root`; the data folder and the analysis settings are
    // asked for at each request.
    CatalogService(std::filesystem::path root, FolderSource folder, SettingsSource settings,
                   QObject* parent = nullptr);
    // Stops the work in progress and waits for the thread.
    ~CatalogService() override;
    CatalogService(const CatalogService&) = delete;
    CatalogService& operator=(const CatalogService&) = delete;

    // An update of the whole data folder. One already waiting is not queued twice.
    void update();
    // The file at `path`, just written by this process.
    void add_file(const QString& path);
    // Stops the update in progress after the file in work; queued work stays.
    void cancel();

signals:
    // (files done, files to examine) of the update in progress.
    void progress_signal(int done, int total);
    void update_finished_signal(const vorna::store::CatalogCounts& counts);
    void file_catalogued_signal(const QString& path);
    // Why the catalogue or the data folder cannot be had; the application
    // works on without it.
    void unavailable_signal(const QString& reason);

private:
    void post(std::function<void()> work);
    // The catalogue, opened on the worker thread; nothing when it cannot be had.
    catalog::Catalog* catalog();
    void run_update();

    std::filesystem::path root_;
    FolderSource folder_;
    SettingsSource settings_;
    QThread worker_;
    std::unique_ptr<QObject> worker_context_;
    // Used on the worker thread only.
    std::unique_ptr<catalog::Catalog> catalog_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> update_waiting_{false};
};

}  // namespace vorna::store

Q_DECLARE_METATYPE(vorna::store::CatalogCounts)

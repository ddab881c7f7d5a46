/*
 * Runs catalogue work on a worker thread of its own by queuing lambdas to a context object that
 * lives on that thread. The catalogue is opened there on first need and kept across requests. A
 * failed open or a failed update or single-file write drops it, emits unavailable_signal, and
 * leaves the next request to open it afresh. update() merges repeated requests through one flag,
 * while add_file() queues every call. cancel_ is shared with the worker and polled by
 * update_catalog between files.
 */
#include "catalogservice.h"

#include <vorna/common/runlog.h>
#include <vorna/probe/helperprocess.h>
#include <vorna/probe/isolatedreader.h>

#include <QFileInfo>
#include <QMetaObject>

#include <exception>
#include <utility>

namespace vorna::store {

CatalogService::CatalogService(std::filesystem::path root, FolderSource folder,
                               SettingsSource settings, QObject* parent)
    : QObject(parent),
      root_(std::move(root)),
      folder_(std::move(folder)),
      settings_(std::move(settings)),
      worker_context_(std::make_unique<QObject>()) {
    // Registering CatalogCounts lets update_finished_signal carry it through a queued connection
    // to another thread.
    qRegisterMetaType<CatalogCounts>();
    worker_.setObjectName(QStringLiteral("catalog"));
    // From here on, every lambda posted to this context runs on worker_, so catalog_ is only
    // touched there.
    worker_context_->moveToThread(&worker_);
    worker_.start();
}

CatalogService::~CatalogService() {
    // Setting this first makes a running update stop after its current file, so the blocking close
    // below does not wait for the whole folder.
    cancel_ = true;
    // The catalogue's connection belongs to the worker thread: it closes there.
    QMetaObject::invokeMethod(
        worker_context_.get(), [this] { catalog_.reset(); }, Qt::BlockingQueuedConnection);
    // Quit only after the close has returned; the context object is destroyed below, once the
    // thread has ended.
    worker_.quit();
    worker_.wait();
    worker_context_.reset();
}

void CatalogService::post(std::function<void()> work) {
    QMetaObject::invokeMethod(worker_context_.get(), std::move(work), Qt::QueuedConnection);
}

catalog::Catalog* CatalogService::catalog() {
    // A failed open is not remembered: each request tries again.
    if (!catalog_) {
        try {
            catalog_ = open_catalog(root_);
        } catch (const std::exception& error) {
            const QString reason = QString::fromUtf8(error.what());
            log::error(QStringLiteral("Каталог недоступен. (%1)").arg(reason));
            emit unavailable_signal(reason);
            return nullptr;
        }
    }
    return catalog_.get();
}

void CatalogService::update() {
    // exchange returns the old value, so a request made while an update is already queued joins
    // it. The flag is cleared when that update starts, so a request during a running update queues
    // exactly one more.
    if (update_waiting_.exchange(true)) {
        return;
    }
    cancel_ = false;
    post([this] {
        update_waiting_ = false;
        run_update();
    });
}

void CatalogService::run_update() {
    catalog::Catalog* target = catalog();
    if (target == nullptr) {
        return;
    }
    const QString folder = folder_();
    try {
        probe::IsolatedReader reader;
        const CatalogCounts counts = update_catalog(
            *target, folder, settings_(), reader,
            [this](int done, int total) { emit progress_signal(done, total); }, &cancel_);
        emit update_finished_signal(counts);
    } catch (const std::exception& error) {
        const QString reason = QString::fromUtf8(error.what());
        log::error(QStringLiteral("Ошибка обновления каталога. (%1)").arg(reason));
        // A catalogue that failed to write is opened afresh next time.
        catalog_.reset();
        emit unavailable_signal(reason);
    }
}

void CatalogService::add_file(const QString& path) {
    post([this, path] {
        catalog::Catalog* target = catalog();
        if (target == nullptr) {
            return;
        }
        try {
            probe::IsolatedReader reader;
            // No cancel flag is passed, so cancel() never stops a single-file write.
            catalogue_file(*target, path, settings_(), reader);
            emit file_catalogued_signal(path);
        } catch (const std::exception& error) {
            const QString reason = QString::fromUtf8(error.what());
            log::error(QStringLiteral("Ошибка записи файла %1 в каталог. (%2)")
                           .arg(QFileInfo(path).fileName(), reason));
            catalog_.reset();
            emit unavailable_signal(reason);
        }
    });
}

void CatalogService::cancel() {
    cancel_ = true;
}

}  // namespace vorna::store

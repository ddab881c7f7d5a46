#include "ingest.h"

#include "catalogscan.h"
#include "filehash.h"
#include "ingestrules.h"

#include <vorna/common/runlog.h>
#include <vorna/probe/helperprocess.h>
#include <vorna/probe/isolatedreader.h>

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace vorna::store {

QString outcome_name(IngestOutcome outcome) {
    switch (outcome) {
        case IngestOutcome::added:
            return QStringLiteral("added");
        case IngestOutcome::known:
            return QStringLiteral("known");
        case IngestOutcome::damaged:
            return QStringLiteral("damaged");
        case IngestOutcome::skipped:
            break;
    }
    return QStringLiteral("skipped");
}

namespace {

using SystemClock = std::chrono::system_clock;
using SteadyClock = std::chrono::steady_clock;

const QString CHANGED_REASON = QStringLiteral("файл изменился при чтении");
const QString GONE_REASON = QStringLiteral("файл удален");

// File-system events come in bursts (a sync tool renames a whole batch):
// one pass after the burst.
constexpr std::chrono::milliseconds EVENT_DELAY{250};

// A file settled: taken as it was listed.
struct Job {
    QString path;
    catalog::FileState state;
};

SystemClock::time_point modified_at(const catalog::FileState& state) {
    return SystemClock::time_point(std::chrono::duration_cast<SystemClock::duration>(
        std::chrono::nanoseconds(state.mtime_ns)));
}

}  // namespace

class Ingester::Impl {
public:
    Impl(IngestOptions options, IngestReport report)
        : options_(std::move(options)),
          report_(std::move(report)),
          folder_(QDir::cleanPath(QFileInfo(options_.folder).absoluteFilePath())),
          retry_delay_(options_.retry_first) {
        const int jobs = std::max(1, options_.jobs);
        for (int k = 0; k < jobs; ++k) {
            workers_.emplace_back([this] { work(); });
        }
    }

    ~Impl() {
        stop();
        for (std::thread& worker : workers_) {
            worker.join();
        }
    }

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Lists the tree and queues every settled file not taken yet; the
    // unsettled ones are reported once per state. Returns the folders seen
    // and when the next unsettled file settles.
    struct Scan {
        QStringList folders;
        std::optional<SystemClock::time_point> next_settle;
    };
    Scan scan();

    // Until the queue is done, or stopped and no file is in work.
    void wait_done() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return busy_ == 0 && (stopping_ || queue_.empty()); });
    }

    void stop() {
        std::lock_guard lock(mutex_);
        stop_locked();
    }

    bool stopped() const {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

    void throw_failure() const {
        std::lock_guard lock(mutex_);
        if (failure_) {
            throw IngestError(failure_->toStdString());
        }
    }

    void fail(const QString& reason) {
        std::lock_guard lock(mutex_);
        if (!failure_) {
            failure_ = reason;
            log::error(QStringLiteral("Прием файлов остановлен: %1").arg(reason));
        }
        stop_locked();
    }

    IngestTotals totals() const {
        std::lock_guard lock(mutex_);
        return totals_;
    }

    // The event loop of watch(), quit by stop() from any thread.
    bool enter_loop(QEventLoop* loop) {
        std::lock_guard lock(mutex_);
        loop_ = stopping_ ? nullptr : loop;
        return loop_ != nullptr;
    }
    void leave_loop() {
        std::lock_guard lock(mutex_);
        loop_ = nullptr;
    }

    const IngestOptions& options() const { return options_; }

private:
    void stop_locked() {
        stopping_ = true;
        if (loop_ != nullptr) {
            QMetaObject::invokeMethod(loop_, "quit", Qt::QueuedConnection);
        }
        changed_.notify_all();
    }

    void report_locked(const IngestEntry& entry, const catalog::FileState& state);
    void list(const std::filesystem::path& dir, bool top, QStringList& folders,
              std::vector<QString>& files);
    void work();
    std::optional<IngestEntry> take(const Job& job, std::unique_ptr<catalog::Catalog>& catalog,
                                    probe::IsolatedReader& reader);
    std::optional<IngestEntry> ingest(const Job& job, catalog::Catalog& catalog,
                                      probe::IsolatedReader& reader);

    // Only one worker reads a collection at a time: a second copy of the
    // same bytes (another locomotive's folder, a re-sent file) waits and is
    // then known. False when stopped before the other was done.
    bool claim(const QString& sha256) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || !hashes_in_work_.contains(sha256); });
        if (hashes_in_work_.contains(sha256)) {
            return false;
        }
        hashes_in_work_.insert(sha256);
        return true;
    }
    void release(const QString& sha256) {
        {
            std::lock_guard lock(mutex_);
            hashes_in_work_.erase(sha256);
        }
        changed_.notify_all();
    }

    // Waits out the back-off after the catalogue's server was lost; false
    // when stopped meanwhile.
    bool wait_for_catalog() {
        std::unique_lock lock(mutex_);
        return !changed_.wait_until(lock, retry_at_, [this] { return stopping_; });
    }
    void catalog_lost(const QString& reason) {
        std::lock_guard lock(mutex_);
        const SteadyClock::time_point now = SteadyClock::now();
        // Workers that lose the same server together wait for one retry.
        if (now < retry_at_) {
            return;
        }
        log::warning(QStringLiteral("Каталог недоступен, повтор через %1 с. (%2)")
                         .arg(std::chrono::duration<double>(retry_delay_).count())
                         .arg(reason));
        catalog_down_ = true;
        retry_at_ = now + retry_delay_;
        retry_delay_ = std::min(retry_delay_ * 2, options_.retry_max);
    }
    void catalog_reached() {
        std::lock_guard lock(mutex_);
        if (catalog_down_) {
            log::info(QStringLiteral("Каталог снова доступен"));
            catalog_down_ = false;
        }
        retry_delay_ = options_.retry_first;
    }

    const IngestOptions options_;
    const IngestReport report_;
    const QString folder_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::set<QString> pending_;  // queued or in work
    int busy_ = 0;               // files in work
    std::set<QString> hashes_in_work_;
    // The state each file was taken at (added, known or damaged), and the
    // one each was last reported skipped at.
    std::map<QString, catalog::FileState> taken_;
    std::map<QString, catalog::FileState> reported_;
    // When a file whose modification time lies ahead of our clock (a
    // locomotive's clock runs fast, and rsync keeps the time) was first seen
    // in its present state: it settles that long after.
    std::map<QString, std::pair<catalog::FileState, SystemClock::time_point>> first_seen_;
    bool stopping_ = false;
    std::optional<QString> failure_;
    IngestTotals totals_;
    std::chrono::milliseconds retry_delay_;
    SteadyClock::time_point retry_at_{};
    bool catalog_down_ = false;
    QEventLoop* loop_ = nullptr;
    std::vector<std::thread> workers_;
};

void Ingester::Impl::report_locked(const IngestEntry& entry, const catalog::FileState& state) {
    switch (entry.outcome) {
        case IngestOutcome::added:
            ++totals_.added;
            break;
        case IngestOutcome::known:
            ++totals_.known;
            break;
        case IngestOutcome::damaged:
            ++totals_.damaged;
            log::warning(QStringLiteral("Файл %1 поврежден: %2")
                             .arg(entry.path, entry.reason.value_or(QString())));
            break;
        case IngestOutcome::skipped:
            ++totals_.skipped;
            reported_[entry.path] = state;
            break;
    }
    if (entry.outcome != IngestOutcome::skipped) {
        taken_[entry.path] = state;
        reported_.erase(entry.path);
        first_seen_.erase(entry.path);
    }
    if (report_) {
        report_(entry);
    }
}

void Ingester::Impl::list(const std::filesystem::path& dir, bool top, QStringList& folders,
                          std::vector<QString>& files) {
    std::error_code error;
    std::filesystem::directory_iterator it(dir, error);
    if (error) {
        if (top) {
            throw IngestError(QStringLiteral("Папка %1 недоступна: %2")
                                  .arg(folder_, QString::fromStdString(error.message()))
                                  .toStdString());
        }
        // A folder that went away or cannot be read now: the next pass sees it.
        return;
    }
    folders.append(QString::fromStdString(dir.string()));
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) {
            return;
        }
        const std::filesystem::directory_entry& entry = *it;
        const QString name = QString::fromStdString(entry.path().filename().string());
        std::error_code kind_error;
        // Linked folders are not entered: a link back up the tree never ends.
        if (entry.is_directory(kind_error) && !entry.is_symlink(kind_error)) {
            if (!ingest_skips_folder(name)) {
                list(entry.path(), false, folders, files);
            }
        } else if (ingest_takes_file(name) && entry.is_regular_file(kind_error)) {
            files.push_back(QString::fromStdString(entry.path().string()));
        }
    }
}

Ingester::Impl::Scan Ingester::Impl::scan() {
    Scan result;
    std::vector<QString> files;
    list(std::filesystem::path(folder_.toStdString()), true, result.folders, files);
    std::sort(files.begin(), files.end());

    const SystemClock::time_point now = SystemClock::now();
    const std::chrono::seconds settle = options_.settle;
    std::lock_guard lock(mutex_);
    // What was learnt of files no longer there is dropped: a watch lasts
    // months while the folders are emptied and filled again.
    const auto listed = [&files](const QString& path) {
        return std::binary_search(files.begin(), files.end(), path);
    };
    std::erase_if(taken_, [&](const auto& entry) { return !listed(entry.first); });
    std::erase_if(reported_, [&](const auto& entry) { return !listed(entry.first); });
    std::erase_if(first_seen_, [&](const auto& entry) { return !listed(entry.first); });
    for (const QString& path : files) {
        if (stopping_) {
            break;
        }
        const std::optional<catalog::FileState> state =
            catalog::FileState::of(std::filesystem::path(path.toStdString()));
        if (!state || pending_.contains(path)) {
            continue;
        }
        if (const auto taken = taken_.find(path);
            taken != taken_.end() && taken->second == *state) {
            continue;
        }
        SystemClock::time_point changed = modified_at(*state);
        if (changed > now) {
            auto seen = first_seen_.find(path);
            if (seen == first_seen_.end() || seen->second.first != *state) {
                seen = first_seen_.insert_or_assign(path, std::pair{*state, now}).first;
            }
            changed = seen->second.second;
        }
        const SystemClock::time_point settles = changed + settle;
        if (now < settles) {
            result.next_settle = std::min(result.next_settle.value_or(settles), settles);
            const auto reported = reported_.find(path);
            if (reported == reported_.end() || reported->second != *state) {
                report_locked(
                    {path, std::nullopt, IngestOutcome::skipped, unsettled_reason(settle)}, *state);
            }
            continue;
        }
        queue_.push_back({path, *state});
        pending_.insert(path);
    }
    changed_.notify_all();
    return result;
}

void Ingester::Impl::work() {
    // Each worker has its own connection and helper: neither may be shared
    // between threads.
    std::unique_ptr<catalog::Catalog> catalog;
    probe::IsolatedReader reader;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                break;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
        }
        const std::optional<IngestEntry> entry = take(job, catalog, reader);
        {
            std::lock_guard lock(mutex_);
            if (entry) {
                report_locked(*entry, job.state);
            }
            pending_.erase(job.path);
            --busy_;
        }
        changed_.notify_all();
    }
}

std::optional<IngestEntry> Ingester::Impl::take(const Job& job,
                                                std::unique_ptr<catalog::Catalog>& catalog,
                                                probe::IsolatedReader& reader) {
    // A lost server costs the file in work nothing: nothing of it was
    // committed, and it is taken again from the start on a new connection.
    while (wait_for_catalog()) {
        try {
            if (!catalog) {
                catalog = options_.open_catalog();
            }
            std::optional<IngestEntry> entry = ingest(job, *catalog, reader);
            catalog_reached();
            return entry;
        } catch (const catalog::CatalogUnreachable& error) {
            catalog.reset();
            catalog_lost(QString::fromUtf8(error.what()));
        } catch (const catalog::CatalogError& error) {
            fail(QStringLiteral("Каталог недоступен: %1").arg(QString::fromUtf8(error.what())));
        } catch (const probe::HelperUnavailableError& error) {
            fail(QStringLiteral("Файлы не читаются: %1").arg(QString::fromUtf8(error.what())));
        } catch (const std::exception& error) {
            fail(QStringLiteral("Файл %1 не принят: %2")
                     .arg(job.path, QString::fromUtf8(error.what())));
        }
    }
    return std::nullopt;
}

std::optional<IngestEntry> Ingester::Impl::ingest(const Job& job, catalog::Catalog& catalog,
                                                  probe::IsolatedReader& reader) {
    const std::filesystem::path file(job.path.toStdString());
    IngestEntry entry{job.path, std::nullopt, IngestOutcome::skipped, std::nullopt};
    const auto unchanged = [&] { return catalog::FileState::of(file) == job.state; };

    QString sha256;
    try {
        sha256 = file_sha256(file);
    } catch (const FileReadError& error) {
        entry.reason = catalog::FileState::of(file) ? QString::fromUtf8(error.what()) : GONE_REASON;
        return entry;
    }
    // A file still being written (by a copier that writes in place) is left
    // for a later pass.
    if (!unchanged()) {
        entry.reason = CHANGED_REASON;
        return entry;
    }
    if (!claim(sha256)) {
        return std::nullopt;
    }
    struct Release {
        Impl* impl;
        const QString& sha256;
        ~Release() { impl->release(sha256); }
    } const release{this, sha256};

    if (catalog.add_path(sha256, job.path, job.state)) {
        entry.sha256 = sha256;
        entry.outcome = IngestOutcome::known;
        return entry;
    }
    catalog::FileRecord record = read_file_record(job.path, options_.settings, reader);
    if (!unchanged()) {
        entry.reason = CHANGED_REASON;
        return entry;
    }
    // Ctrl+C reaches the helper too: a read it did not survive after a stop
    // says nothing of the file, which waits for the next run.
    if (record.damaged && stopped()) {
        return std::nullopt;
    }
    record.sha256 = sha256;
    record.state = job.state;
    catalog.put(record);
    entry.sha256 = sha256;
    entry.outcome = record.damaged ? IngestOutcome::damaged : IngestOutcome::added;
    entry.reason = record.damaged;
    return entry;
}

Ingester::Ingester(IngestOptions options, IngestReport report)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(report))) {}

Ingester::~Ingester() = default;

void Ingester::run_pass() {
    try {
        impl_->scan();
    } catch (const IngestError& error) {
        impl_->fail(QString::fromUtf8(error.what()));
    }
    impl_->wait_done();
    impl_->throw_failure();
}

void Ingester::watch() {
    QEventLoop loop;
    QFileSystemWatcher watcher;
    QTimer rescan;
    rescan.setInterval(impl_->options().rescan);
    QTimer soon;
    soon.setSingleShot(true);
    soon.setInterval(EVENT_DELAY);
    QTimer settle;
    settle.setSingleShot(true);

    const auto pass = [&] {
        Impl::Scan scan;
        try {
            scan = impl_->scan();
        } catch (const IngestError& error) {
            impl_->fail(QString::fromUtf8(error.what()));
            return;
        }
        // Follow the tree as it grows: each folder is watched (inotify
        // tells of names added, renamed and removed, not of the whole tree).
        const QStringList watched = watcher.directories();
        const QSet<QString> now(scan.folders.begin(), scan.folders.end());
        QStringList gone;
        for (const QString& folder : watched) {
            if (!now.contains(folder)) {
                gone.append(folder);
            }
        }
        if (!gone.isEmpty()) {
            watcher.removePaths(gone);
        }
        QStringList added;
        const QSet<QString> old(watched.begin(), watched.end());
        for (const QString& folder : scan.folders) {
            if (!old.contains(folder)) {
                added.append(folder);
            }
        }
        if (!added.isEmpty()) {
            watcher.addPaths(added);
        }
        if (scan.next_settle) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  *scan.next_settle - SystemClock::now()) +
                              std::chrono::milliseconds(100);
            settle.start(std::max(wait, std::chrono::milliseconds(100)));
        }
    };
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &soon,
                     [&soon] { soon.start(); });
    QObject::connect(&soon, &QTimer::timeout, &loop, pass);
    QObject::connect(&rescan, &QTimer::timeout, &loop, pass);
    QObject::connect(&settle, &QTimer::timeout, &loop, pass);

    if (impl_->enter_loop(&loop)) {
        pass();
        rescan.start();
        loop.exec();
        impl_->leave_loop();
    }
    impl_->wait_done();
    impl_->throw_failure();
}

void Ingester::stop() {
    impl_->stop();
}

bool Ingester::stopped() const {
    return impl_->stopped();
}

IngestTotals Ingester::totals() const {
    return impl_->totals();
}

}  // namespace vorna::store

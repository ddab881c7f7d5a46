/*
 * Builds the Парк page's locomotive list away from the UI thread and keeps the filtered model,
 * type list and counts that QML reads. refresh raises a shared generation counter, marks the
 * manager busy and queues a job on an object living in the worker thread. That job opens the
 * catalogue when needed, turns each fleet row into display strings and queues finish back to the
 * manager's thread. finish drops answers that a newer request has overtaken, then stores the list,
 * recomputes the types and applies the type filter. Catalogue signals reload only once refresh has
 * been called at least once.
 */
#include "fleetmanager.h"

#include <vorna/common/runlog.h>
#include <vorna/store/catalogscan.h>
#include <vorna/store/catalogservice.h>
#include <vorna/store/fleetquery.h>

#include <QMetaObject>

#include <cmath>
#include <exception>
#include <set>
#include <utility>

namespace vorna::managers {
namespace {

const QString UNAVAILABLE = QStringLiteral("Каталог недоступен: список парка не составить");
const QString READ_FAILED = QStringLiteral("Не удалось прочитать каталог");
const QString DATE_FORMAT = QStringLiteral("dd.MM.yyyy HH:mm");
// Files catalogued within this time of each other make one reload.
constexpr int COALESCE_MS = 500;

// "452 300" for a mileage in km.
QString kilometres_text(double km) {
    // Rounds to whole kilometres before grouping: 452300.4 becomes "452300".
    QString digits = QString::number(std::llround(km));
    // Inserts U+202F every three digits from the right, stopping before the first digit or a minus
    // sign: "452300" gets one space at 3 → "452 300"; "-1234" gets one at 2 → "-1 234"; "-123"
    // gets none.
    for (qsizetype at = digits.size() - 3; at > (digits.startsWith(u'-') ? 1 : 0); at -= 3) {
        digits.insert(at, QChar(0x202F));
    }
    return digits;
}

// Converts one catalogue row into the strings and ints the model shows; a missing date or mileage
// becomes "".
FleetEntry entry_of(const store::FleetRow& row) {
    FleetEntry entry;
    entry.train = store::locomotive_text(row.locomotive);
    entry.train_type = row.locomotive.train_type;
    entry.collections = row.collections;
    entry.last_date = row.last_date_time ? row.last_date_time->toString(DATE_FORMAT) : QString();
    // NaN and infinite mileages are left empty, since std::llround has no defined result for them.
    entry.mileage = row.last_mileage && std::isfinite(*row.last_mileage)
                        ? kilometres_text(*row.last_mileage)
                        : QString();
    // Kept as a plain int so that apply_filter can index its per-state counts with it.
    entry.state = static_cast<int>(row.state);
    entry.state_text = store::state_label(row.state);
    entry.warnings = row.warnings;
    entry.alarms = row.alarms;
    return entry;
}

}  // namespace

// worker_context_ has no parent and is moved to worker_, so lambdas queued to it run on that
// thread. The coalescing timer is single-shot. counts_ starts with every key at zero, so QML finds
// them all before the first answer arrives.
FleetManager::FleetManager(QObject* parent) : QObject(parent), worker_context_(new QObject) {
    worker_.setObjectName(QStringLiteral("fleet"));
    worker_context_->moveToThread(&worker_);
    worker_.start();
    coalesce_.setSingleShot(true);
    coalesce_.setInterval(COALESCE_MS);
    connect(&coalesce_, &QTimer::timeout, this, &FleetManager::reload);
    counts_ = QVariantMap{{QStringLiteral("total"), 0},  {QStringLiteral("shown"), 0},
                          {QStringLiteral("alarm"), 0},  {QStringLiteral("warning"), 0},
                          {QStringLiteral("normal"), 0}, {QStringLiteral("none"), 0}};
}

FleetManager::~FleetManager() {
    // Raising the generation makes any worker job still queued return without touching the
    // catalogue.
    ++*generation_;
    // The catalogue's connection belongs to the worker thread: it closes there.
    QMetaObject::invokeMethod(
        worker_context_.get(), [this] { worker_catalog_.reset(); }, Qt::BlockingQueuedConnection);
    worker_.quit();
    worker_.wait();
    // Deleted only after the thread has stopped, so no queued job can still be using it.
    worker_context_.reset();
}

void FleetManager::set_catalog(store::CatalogService* service) {
    // A finished update reloads at once; single catalogued files go through the timer.
    connect(service, &store::CatalogService::update_finished_signal, this, &FleetManager::reload);
    connect(service, &store::CatalogService::file_catalogued_signal, this, [this] {
        // The timer is not restarted while it is running, so a burst of files gives one reload,
        // 500 ms after the first file rather than after the last.
        if (!coalesce_.isActive()) {
            coalesce_.start();
        }
    });
}

// Runs on the worker thread only. It returns null when the catalogue cannot be opened, and the
// next request tries again.
catalog::Catalog* FleetManager::worker_catalog() {
    if (!worker_catalog_) {
        worker_catalog_ = store::try_open_catalog(QStringLiteral("список парка не составить"));
    }
    return worker_catalog_.get();
}

// Emits only on a real change, so QML bindings do not re-evaluate for nothing.
void FleetManager::set_busy(bool value) {
    if (busy_ != value) {
        busy_ = value;
        emit busyChanged();
    }
}

void FleetManager::set_error(const QString& text) {
    if (text != error_) {
        error_ = text;
        emit errorChanged();
    }
}

// Setting asked_ lets later catalogue changes reload the list. The captured shared_ptr keeps the
// counter alive for the job even after the manager raises it again.
void FleetManager::refresh() {
    asked_ = true;
    const unsigned generation = ++*generation_;
    set_busy(true);
    QMetaObject::invokeMethod(
        worker_context_.get(),
        [this, generation, latest = generation_] {
            // A request overtaken before it started is skipped: with requests 1, 2 and 3 queued,
            // jobs 1 and 2 see 3 and return, and only job 3 reads the catalogue.
            if (generation != latest->load()) {
                return;
            }
            std::vector<FleetEntry> entries;
            QString error;
            try {
                if (catalog::Catalog* catalog = worker_catalog()) {
                    for (const store::FleetRow& row :
                         store::fleet_list(*catalog, store::TrendContext::current())) {
                        entries.push_back(entry_of(row));
                    }
                } else {
                    error = UNAVAILABLE;
                }
            } catch (const std::exception& e) {
                log::failure(QStringLiteral("Ошибка составления списка парка"), e);
                // Dropping the connection after any failure makes the next request open a fresh
                // one.
                worker_catalog_.reset();
                error = READ_FAILED;
            }
            // The result goes back to the manager's thread by a queued call; the entries are moved
            // into the lambda rather than shared.
            QMetaObject::invokeMethod(
                this,
                [this, generation, entries = std::move(entries), error]() mutable {
                    finish(generation, std::move(entries), error);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void FleetManager::reload() {
    // Stopping the timer keeps a coalesced reload from repeating one that an update signal has
    // just started.
    coalesce_.stop();
    if (asked_) {
        refresh();
    }
}

void FleetManager::finish(unsigned generation, std::vector<FleetEntry> entries,
                          const QString& error) {
    // An overtaken answer is dropped with busy still true, because the newer request will clear
    // it.
    if (generation != generation_->load()) {
        return;
    }
    set_busy(false);
    // A successful answer passes "" and so clears an earlier error.
    set_error(error);
    if (!error.isEmpty()) {
        // On failure the previous list, types, filter and model stay as they were; only the error
        // changes.
        return;
    }
    all_ = std::move(entries);
    std::set<QString> present;
    // std::set yields the types sorted and without duplicates: rows of types B, A, B give ["A",
    // "B"].
    for (const FleetEntry& entry : all_) {
        present.insert(entry.train_type);
    }
    QStringList types(present.begin(), present.end());
    if (types != types_) {
        types_ = std::move(types);
        emit typesChanged();
    }
    // A type no longer catalogued shows the whole fleet again.
    if (!type_filter_.isEmpty() && !present.contains(type_filter_)) {
        type_filter_.clear();
        emit typeFilterChanged();
    }
    apply_filter();
}

// Re-filters the list already held without asking the worker again.
void FleetManager::setTypeFilter(const QString& type) {
    if (type == type_filter_) {
        return;
    }
    type_filter_ = type;
    emit typeFilterChanged();
    apply_filter();
}

// Recounts from all_: total is every locomotive and ignores the filter, while shown and the
// per-state counts cover only the rows that pass it.
void FleetManager::apply_filter() {
    std::vector<FleetEntry> shown;
    int by_state[4] = {0, 0, 0, 0};
    for (const FleetEntry& entry : all_) {
        if (type_filter_.isEmpty() || entry.train_type == type_filter_) {
            shown.push_back(entry);
            // A state outside 0..3 is still shown but counted under no state; 0 none, 1 normal, 2
            // warning, 3 alarm.
            if (entry.state >= 0 && entry.state < 4) {
                ++by_state[entry.state];
            }
        }
    }
    QVariantMap counts{
        {QStringLiteral("total"), static_cast<int>(all_.size())},
        {QStringLiteral("shown"), static_cast<int>(shown.size())},
        {QStringLiteral("none"), by_state[0]},
        {QStringLiteral("normal"), by_state[1]},
        {QStringLiteral("warning"), by_state[2]},
        {QStringLiteral("alarm"), by_state[3]},
    };
    model_.set_entries(std::move(shown));
    // countsChanged fires only when some count actually differs.
    if (counts != counts_) {
        counts_ = std::move(counts);
        emit countsChanged();
    }
}

// The row indexes the filtered model's entries, as the view shows them. A row out of range emits
// nothing.
void FleetManager::openLocomotive(int row) {
    const auto& entries = model_.entries();
    if (row >= 0 && static_cast<std::size_t>(row) < entries.size()) {
        emit locomotiveRequested(entries[static_cast<std::size_t>(row)].train);
    }
}

}  // namespace vorna::managers

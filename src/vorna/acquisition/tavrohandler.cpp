/*
 * Drives the boards from the handler's thread. It creates a link for each enabled side and runs
 * the connection check: connect, time sync, configuration, test information, then disconnect. Each
 * side reports each step through its own signal. Data collections and chained tachometer blocks
 * run on worker threads. Their signals reach the handler's own through queued connections, and
 * each completion slot joins the thread, takes the results, frees thread and worker and closes the
 * links. disconnected_time_ keeps reconnections at least RECONNECT_GAP apart.
 */
#include "tavrohandler.h"

#include "boardstart.h"
#include "datacollectionworker.h"
#include "handleradapter.h"
#include "stepresult.h"
#include "tachometersworker.h"
#include "vorna/config/configfile.h"
#include "vorna/config/instances.h"
#include "vorna/config/tachometerspresetsfile.h"
#include "vorna/link/linkerrors.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace vorna::acquisition {
namespace {

// The links are reopened no sooner than this after they were last closed.
constexpr std::chrono::nanoseconds RECONNECT_GAP = std::chrono::milliseconds(500);
// Tries per side; a refusal and a failed exchange each use up one try.
constexpr int TIME_SYNC_TRIES = 3;

std::int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs `step`; a failure of one of the link's failure kinds goes to `failed`
// and false is returned. A configuration CRC mismatch is left to the caller,
// which reports it with its own code. Anything else is a programming error
// and propagates.
template <class Step, class Failed>
bool link_step(Step&& step, Failed&& failed) {
    // The CRC clause comes before the BoardError clause because the first matching handler wins.
    try {
        step();
        return true;
    } catch (const link::ConfigCRCError&) {
        throw;
    } catch (const protocol::BoardError& e) {
        failed(e);
    }
    return false;
}

// Lets a run's thread end; the worker's start has returned by then and the
// worker is back on the handler's thread.
void finish_thread(QThread* thread) {
    // wait blocks until the thread's run has ended, including a worker start still in progress.
    if (thread != nullptr) {
        thread->quit();
        thread->wait();
    }
}

// Either pointer may be null; deletion waits for the event loop of each object's thread.
template <class Worker>
void dispose_run(QThread* thread, Worker* worker) {
    if (thread != nullptr) {
        thread->deleteLater();
    }
    if (worker != nullptr) {
        worker->deleteLater();
    }
}

// Starts `worker` on a new thread owned by `handler`. When the thread
// finishes, the worker moves back to the handler's thread so that it can
// still be read there and be deleted by that thread's event loop (a
// finished thread processes no more events).
template <class Worker>
QThread* start_run(TavroHandler* handler, Worker* worker) {
    // The handler is the thread's parent, which is why the destructor must stop a running thread
    // before it is destroyed along with the handler.
    auto* thread = new QThread(handler);
    worker->moveToThread(thread);
    QThread* home = handler->thread();
    // start runs on the new thread as soon as it starts, and holds that thread until the run is
    // over.
    QObject::connect(thread, &QThread::started, worker, &Worker::start);
    QObject::connect(thread, &QThread::finished, worker,
                     [worker, home] { worker->moveToThread(home); });
    thread->start();
    return thread;
}

}  // namespace

TavroHandler::TavroHandler(QObject* parent) : QObject(parent) {}

TavroHandler::~TavroHandler() {
    // A running QThread must not be destroyed with the handler, its parent:
    // let the run end (the worker's start returns by itself), then free it.
    finish_thread(data_collection_thread_);
    finish_thread(tachometer_thread_);
    // Deleting a null pointer does nothing, so a run already disposed is skipped here.
    delete data_collection_worker_.data();
    delete tachometer_worker_.data();
}

// Earlier links are dropped first, so a side disabled in settings, or one beyond settings' end,
// ends up with no link.
void TavroHandler::create_sockets(const std::vector<SocketSettings>& settings) {
    for (auto& link : tavro_sockets_) {
        link.reset();
    }
    for (std::size_t side = 0; side < tavro_sockets_.size() && side < settings.size(); ++side) {
        if (settings[side].enabled) {
            tavro_sockets_[side] =
                std::make_unique<link::TavroSocket>(settings[side].address, settings[side].port);
        }
    }
}

void TavroHandler::initialize_sockets() {
    // A side that failed to open still goes through every step, failing each.
    connect_sockets();
    sync_time();
    get_config();
    get_test_information();
    disconnect_sockets();
    // Emitted after the disconnect, so the links are closed whatever the steps gave.
    emit connection_complete_signal();
}

namespace {
constexpr int MAX_PORT = 65535;
}  // namespace

bool TavroHandler::connect_sockets() {
    if (disconnected_time_ != 0) {
        // For example, links closed 200 ms ago leave a 300 ms wait. A disconnected_time_ of 0
        // means they were never closed, so there is no wait.
        const std::int64_t wait = RECONNECT_GAP.count() + disconnected_time_ - steady_now_ns();
        if (wait > 0) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
        }
    }

    bool all_open = true;
    for (const int side : run_sides(links())) {
        link::TavroSocket* link = tavro_sockets_[side].get();
        const QString& name = socket_names[side];
        bool opened = false;
        try {
            // A port outside 1..65535 is turned into a transport failure before any connect, so it
            // takes the same failure path as a refused connection.
            if (link->port() < 1 || link->port() > MAX_PORT) {
                // Handed on, a wider number would be taken modulo 65536: another board's port.
                throw link::TransportError(QStringLiteral("Порт платы %1 должен быть от 1 до %2")
                                               .arg(name)
                                               .arg(MAX_PORT)
                                               .toStdString());
            }
            link->connect();
            opened = true;
        } catch (const protocol::BoardError& e) {
            HandlerAdapter::failure(QStringLiteral("Ошибка подключения"), e, name);
        }
        if (opened) {
            emit connection_step_signal(side, STEP_SUCCESS);
            HandlerAdapter::info(QStringLiteral("Подключение успешно"), name);
        } else {
            // A failed side is disconnected so that no half-open link stays, while the remaining
            // sides still try.
            link->disconnect();
            emit connection_step_signal(side, STEP_FAILED);
            all_open = false;
        }
    }
    // False when any side failed, even if the others opened.
    return all_open;
}

void TavroHandler::disconnect_sockets() {
    for (auto& link : tavro_sockets_) {
        if (link) {
            link->disconnect();
        }
    }
    // Stamped even when no link was open, which restarts the reconnect gap.
    disconnected_time_ = steady_now_ns();
}

void TavroHandler::sync_time() {
    for (const int index : run_sides(links())) {
        link::TavroSocket* link = tavro_sockets_[index].get();
        const QString& name = socket_names[index];
        // A success breaks out of the loop. A refusal logs a warning and a failure emits
        // STEP_FAILED, and both try again, so a side can send up to three step signals.
        for (int attempt = 0; attempt < TIME_SYNC_TRIES; ++attempt) {
            bool synchronised = false;
            const bool answered =
                link_step([&] { synchronised = link->sync_time(); },
                          [&](const std::exception& e) {
                              HandlerAdapter::failure(
                                  QStringLiteral("Ошибка синхронизации времени"), e, name);
                              handle_exception(*link, e);
                              emit time_sync_step_signal(index, STEP_FAILED);
                          });
            if (!answered) {
                continue;
            }
            if (synchronised) {
                emit time_sync_step_signal(index, STEP_SUCCESS);
                HandlerAdapter::info(QStringLiteral("Синхронизация времени успешна"), name);
                break;
            }
            emit time_sync_step_signal(index, STEP_REFUSED);
            HandlerAdapter::warning(QStringLiteral("Синхронизация времени неуспешна"), name);
        }
    }
}

void TavroHandler::get_config() {
    for (const int index : run_sides(links())) {
        link::TavroSocket* link = tavro_sockets_[index].get();
        const QString& name = socket_names[index];
        bool read = false;
        try {
            // read stays false when the CRC clause runs, so no success follows a CRC failure.
            read = link_step([&] { link->get_config(); },
                             [&](const std::exception& e) {
                                 handle_exception(*link, e);
                                 HandlerAdapter::failure(
                                     QStringLiteral("Ошибка получения конфигурации"), e, name);
                                 emit config_receiving_step_signal(index, STEP_FAILED);
                             });
        } catch (const link::ConfigCRCError& e) {
            handle_exception(*link, e);
            HandlerAdapter::failure(QStringLiteral("Ошибка CRC конфигурации"), e, name);
            emit config_receiving_step_signal(index, STEP_CONFIG_CRC);
        }
        if (read) {
            emit config_receiving_step_signal(index, STEP_SUCCESS);
            HandlerAdapter::info(QStringLiteral("Получение конфигурации успешно"), name);
        }
    }
}

void TavroHandler::get_test_information() {
    for (const int index : run_sides(links())) {
        link::TavroSocket* link = tavro_sockets_[index].get();
        const QString& name = socket_names[index];
        link::TestResponse reply;
        const bool read =
            link_step([&] { reply = link->get_test_information(); },
                      [&](const std::exception& e) {
                          HandlerAdapter::failure(
                              QStringLiteral("Ошибка получения тестовой информации"), e, name);
                          handle_exception(*link, e);
                          // Only the side at battery_status_socket_index reports the battery; a
                          // failure sends percentage 0 with status -1.
                          if (index == battery_status_socket_index) {
                              emit battery_status_signal(0, -1);
                          }
                          emit test_information_step_signal(index, STEP_FAILED);
                      });
        if (!read) {
            continue;
        }

        QVariantList sensors;
        for (const int state : reply.errors.sensors) {
            // A state of NO_ERROR becomes 1 and any other code its negation, so code 3 becomes -3.
            sensors.append(state == link::ErrorsResponse::NO_ERROR ? 1 : -state);
        }
        emit sensor_list_status_signal(index, sensors);

        QVariantList components;
        for (const bool fault : reply.errors.components) {
            // A faulty component becomes -1 and a sound one 1; the time-sync flag follows the same
            // convention.
            components.append(fault ? -1 : 1);
        }
        emit error_list_status_signal(index, components, reply.errors.time_sync ? -1 : 1);

        if (reply.errors.components[link::ErrorsResponse::TEMPERATURE]) {
            emit temperature_status_signal(index, 0.0, -1);
        } else {
            // Rounded to one decimal: 23.46 gives 234.6, which rounds to 235, so the result is
            // 23.5.
            const double temperature = std::round(static_cast<double>(reply.temperature) * 10) / 10;
            emit temperature_status_signal(index, temperature, 1);
        }

        if (index == battery_status_socket_index) {
            emit battery_status_signal(reply.battery_percentage(), 1);
        }
        emit test_information_step_signal(index, STEP_SUCCESS);
        HandlerAdapter::info(QStringLiteral("Получение тестовой информации успешно"), name);
    }
}

void TavroHandler::handle_exception(link::TavroSocket& link, const std::exception& failure) {
    // Only a BUSY error message flags the side as busy; other codes just fall through to the
    // checks below.
    if (const auto* message = dynamic_cast<const link::ErrorMessageReceived*>(&failure)) {
        if (message->error_code == link::ErrorMessageReceived::BUSY) {
            emit socket_busy_signal(side_of(link), true);
        }
    }
    // Only transport and disconnection failures close the link; a board's error reply leaves it
    // connected.
    if (dynamic_cast<const link::TransportError*>(&failure) != nullptr ||
        dynamic_cast<const link::DisconnectedError*>(&failure) != nullptr) {
        link.disconnect();
    }
}

// -1 when the link belongs to no side; handle_exception passes that value on in
// socket_busy_signal.
int TavroHandler::side_of(const link::TavroSocket& link) const {
    for (std::size_t side = 0; side < tavro_sockets_.size(); ++side) {
        if (tavro_sockets_[side].get() == &link) {
            return static_cast<int>(side);
        }
    }
    return -1;
}

// The two sides' raw pointers, null where a side has no link; the handler keeps ownership.
BoardLinks TavroHandler::links() const {
    return {tavro_sockets_[0].get(), tavro_sockets_[1].get()};
}

// ---- Runs ----

void TavroHandler::collect_data(int number_of_samples_power, const QVariantMap& train_info,
                                const QString& directory) {
    // Cleared first, so a failed or refused run never leaves an earlier run's file as its result.
    last_collection_file.reset();
    if (!connect_sockets()) {
        // The board that did answer is not left connected.
        disconnect_sockets();
        emit collection_error_signal();
        emit collection_complete_signal(true);
        return;
    }

    // The worker gets what the last check learnt as a copy: the links' state
    // is not read across threads.
    auto* worker = new DataCollectionWorker(links(), states_of(links()), number_of_samples_power,
                                            train_info, directory);
    // Queued throughout, so the completion always arrives after everything
    // the worker emitted before it.
    connect(worker, &DataCollectionWorker::collection_progress_changed_signal, this,
            &TavroHandler::collection_progress_changed_signal, Qt::QueuedConnection);
    connect(worker, &DataCollectionWorker::collection_progress_text_changed_signal, this,
            &TavroHandler::collection_progress_text_changed_signal, Qt::QueuedConnection);
    connect(worker, &DataCollectionWorker::collection_error_signal, this,
            &TavroHandler::collection_error_signal, Qt::QueuedConnection);
    connect(worker, &DataCollectionWorker::file_error_signal, this,
            &TavroHandler::file_error_signal, Qt::QueuedConnection);
    connect(worker, &DataCollectionWorker::drive_error_signal, this,
            &TavroHandler::drive_error_signal, Qt::QueuedConnection);
    connect(worker, &DataCollectionWorker::collection_complete_signal, this,
            &TavroHandler::data_collection_complete, Qt::QueuedConnection);
    // Kept so that the completion slot and the destructor can reach the run.
    data_collection_worker_ = worker;
    data_collection_thread_ = start_run(this, worker);
}

void TavroHandler::data_collection_complete(bool error) {
    finish_thread(data_collection_thread_);
    // The thread has finished: the worker's result fields are final.
    if (!error && data_collection_worker_) {
        // Only a run that ended without error records its file path.
        last_collection_file = data_collection_worker_->hdf_file_path;
    }
    dispose_run(data_collection_thread_.data(), data_collection_worker_.data());
    disconnect_sockets();
    // Emitted last, after the path is set and the links are closed.
    emit collection_complete_signal(error);
}

void TavroHandler::collect_tachometers() {
    // Only the first block of a chain connects. A connect failure turns chaining off and emits
    // collection_error_signal, but no finished signal.
    if (!keep_tachometer_collection) {
        // Monitoring is starting; between blocks the links stay open.
        if (!connect_sockets()) {
            disconnect_sockets();
            emit collection_error_signal();
            keep_tachometer_collection = false;
            return;
        }
    }
    keep_tachometer_collection = true;

    // The preset may have been changed since the last block.
    auto tachometers = config::tachometer_presets_file()
                           .get_preset(config::config_file().tachometer_preset())
                           .tachometers;
    // The worker has no parent, as moveToThread requires; dispose_run or the destructor frees it.
    auto* worker = new TachometersWorker(links(), std::move(tachometers));
    connect(worker, &TachometersWorker::tachometer_updated_signal, this,
            &TavroHandler::update_tachometer_signal, Qt::QueuedConnection);
    connect(worker, &TachometersWorker::collection_error_signal, this,
            &TavroHandler::tachometers_error_signal, Qt::QueuedConnection);
    connect(worker, &TachometersWorker::collection_ended_signal, this,
            &TavroHandler::tachometer_collection_complete, Qt::QueuedConnection);
    tachometer_worker_ = worker;
    tachometer_thread_ = start_run(this, worker);
}

// Sets every tachometer display back to 0 through the same signal the workers' values use.
void TavroHandler::reset_tachometers() {
    for (int tachometer = 0; tachometer < board::TACHOMETER_COUNT; ++tachometer) {
        emit update_tachometer_signal(tachometer, 0.0);
    }
}

void TavroHandler::tachometer_collection_complete(bool with_error) {
    finish_thread(tachometer_thread_);
    dispose_run(tachometer_thread_.data(), tachometer_worker_.data());
    // An error ends the chain: the links close, the displays go to zero, and chaining is turned
    // off before the finished signal.
    if (with_error) {
        disconnect_sockets();
        reset_tachometers();
        keep_tachometer_collection = false;
        emit tachometer_collection_finished_signal(true);
        return;
    }
    // While keep_tachometer_collection stays true, each completed block starts the next one on the
    // still-open links.
    if (keep_tachometer_collection) {
        collect_tachometers();
        return;
    }
    // Chaining was turned off while the block ran, so the links close and a finish without error
    // is reported.
    disconnect_sockets();
    emit tachometer_collection_finished_signal(false);
}

}  // namespace vorna::acquisition

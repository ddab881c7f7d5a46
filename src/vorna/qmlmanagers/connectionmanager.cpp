/*
 * Bridges QML and a TavroHandler the manager owns. It relays the handler's signals as its own,
 * some through small adapters that round values or keep the UI redrawing. Its slots connect the
 * boards, start a data collection or tachometer monitoring, and run a single-shot period timer.
 * Calls into the handler go through handled(), so an exception is logged and turned into the same
 * failure signals a failed run gives. The configuration is read anew at each call, and a completed
 * collection's file is added to catalog_ when one is set.
 */
#include "connectionmanager.h"

#include <vorna/common/decimal.h>
#include <vorna/common/numbertext.h>
#include <vorna/common/runlog.h>
#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>
#include <vorna/notify/notifications.h>

#include <QCoreApplication>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace vorna::managers {

using acquisition::TavroHandler;
using config::ConfigFile;

namespace {

// Runs `call` for a slot; a failure is logged with `message` and false
// returned. Slots are called from the UI: an exception unwinding into its
// calling code would end the program.
template <class Call>
bool handled(const QString& message, Call&& call) {
    // Only std::exception is caught; true means the call returned normally.
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        log::failure(message, e);
        return false;
    }
}

}  // namespace

double round_half_even(double value) {
    // std::round takes ties away from zero; a tie goes to the even neighbour.
    if (std::abs(value - std::trunc(value)) == 0.5) {
        // For example, 2.5 gives 2 * round(1.25) = 2, 3.5 gives 2 * round(1.75) = 4 and -2.5 gives
        // -2. The equality test is exact, so only true ties take this path.
        return 2.0 * std::round(value / 2.0);
    }
    return std::round(value);
}

QString remaining_time_text(std::int64_t seconds) {
    const QLatin1Char zero('0');
    // Hours do not wrap at 24, and each field is padded to two digits: 3725 seconds give
    // "01:02:05".
    return QStringLiteral("%1:%2:%3")
        .arg(static_cast<qlonglong>(seconds / 3600), 2, 10, zero)
        .arg(static_cast<qlonglong>(seconds / 60 % 60), 2, 10, zero)
        .arg(static_cast<qlonglong>(seconds % 60), 2, 10, zero);
}

ConnectionManager::ConnectionManager(QCoreApplication* application, QObject* parent)
    : QObject(parent), application_(application), period_timer_(new QTimer(this)) {
    // Single shot, so timerEnded fires once per start; the timer and the handler are both owned
    // through this parent.
    period_timer_->setSingleShot(true);
    connect(period_timer_, &QTimer::timeout, this, &ConnectionManager::timerEnded);

    tavro_handler_ = new TavroHandler(this);
    const TavroHandler* h = tavro_handler_;
    using M = ConnectionManager;
    connect(h, &TavroHandler::connection_complete_signal, this, &M::connectionComplete);
    connect(h, &TavroHandler::collection_progress_changed_signal, this, &M::set_progress);
    connect(h, &TavroHandler::collection_progress_text_changed_signal, this, &M::set_progress_text);
    connect(h, &TavroHandler::collection_complete_signal, this, &M::collection_complete);
    connect(h, &TavroHandler::socket_disconnected_signal, this, &M::disconnected);
    connect(h, &TavroHandler::collection_error_signal, this, &M::collectionError);
    connect(h, &TavroHandler::file_error_signal, this, &M::fileError);
    connect(h, &TavroHandler::drive_error_signal, this, &M::driveError);
    connect(h, &TavroHandler::tachometer_collection_finished_signal, this,
            &M::tachometerCollectionComplete);
    connect(h, &TavroHandler::update_tachometer_signal, this, &M::updateTachometer);
    connect(h, &TavroHandler::connection_step_signal, this, &M::connectionResult);
    connect(h, &TavroHandler::time_sync_step_signal, this, &M::syncResult);
    connect(h, &TavroHandler::config_receiving_step_signal, this, &M::configResult);
    connect(h, &TavroHandler::test_information_step_signal, this, &M::testResult);
    connect(h, &TavroHandler::error_list_status_signal, this, &M::errorListSet);
    connect(h, &TavroHandler::sensor_list_status_signal, this, &M::sensorListSet);
    connect(h, &TavroHandler::battery_status_signal, this, &M::batterySet);
    connect(h, &TavroHandler::temperature_status_signal, this, &M::temperatureSet);
    connect(h, &TavroHandler::socket_busy_signal, this, &M::busySet);
    // tachometers_error_signal stays unconnected: a failed block reaches the
    // UI as tachometersError once monitoring has ended.
}

QVariantList ConnectionManager::enabledSides() const {
    QVariantList sides;
    for (const bool enabled : config::config_file().enabled_sides()) {
        sides.append(enabled);
    }
    return sides;
}

int ConnectionManager::enabledSidesNumber() const {
    const QList<bool> sides = config::config_file().enabled_sides();
    return static_cast<int>(std::count(sides.begin(), sides.end(), true));
}

int ConnectionManager::sampleSize() const {
    // With a valid power, for example 14, the size is 16384.
    const int power = config::config_file().number_of_samples_power();
    // A hand-edited power outside what an int can hold gives no size.
    return power >= 0 && power <= 30 ? 1 << power : 0;
}

double ConnectionManager::sampleRate() const {
    return ConfigFile::DEFAULT_SAMPLE_RATE;
}

double ConnectionManager::sample_time(int number_of_samples_power) {
    const double seconds =
        std::ldexp(1.0, number_of_samples_power) / ConfigFile::DEFAULT_SAMPLE_RATE;
    return round_decimals(seconds, seconds >= 10 ? 1 : 2);
}

double ConnectionManager::sampleTime() const {
    return sample_time(config::config_file().number_of_samples_power());
}

QString ConnectionManager::sampleTimeString() const {
    return QString::fromStdString(number_text(sampleTime()));
}

int ConnectionManager::periodTimerRemainingSeconds() const {
    const int remaining = period_timer_->remainingTime();  // -1 when stopped
    if (remaining < 0) {
        return 0;
    }
    // Milliseconds become seconds rounded half to even: 2500 ms gives 2, 3500 gives 4 and 1499
    // gives 1.
    return static_cast<int>(round_half_even(remaining / 1000.0));
}

void ConnectionManager::collection_complete(bool error) {
    // Taken first: whoever hears of the end may start the next collection.
    const std::optional<QString> file = error ? std::nullopt : tavro_handler_->last_collection_file;
    emit collectionComplete(error);
    // The collection is reported saved first; its record follows from the
    // catalogue's own thread.
    if (file && catalog_ != nullptr) {
        catalog_->add_file(*file);
    }
}

QString ConnectionManager::lastCollectionFile() const {
    // Empty until a collection has recorded a file.
    return tavro_handler_->last_collection_file.value_or(QString());
}

QString ConnectionManager::periodTimerRemaining() const {
    return remaining_time_text(periodTimerRemainingSeconds());
}

void ConnectionManager::connect_tavro() {
    const bool done = handled(QStringLiteral("Ошибка проверки плат"), [this] {
        // Old sockets are dropped first, so a repeated check starts from none.
        tavro_handler_->disconnect_sockets();
        const ConfigFile& settings = config::config_file();
        const QStringList ips = settings.ips();
        const QList<int> ports = settings.ports();
        const QList<bool> enabled = settings.enabled_sides();
        std::vector<TavroHandler::SocketSettings> sides;
        for (int side = 0; side < ConfigFile::SIDE_AMOUNT; ++side) {
            // One entry per side. A side missing from the configured lists gets an empty address,
            // port 0 and is disabled.
            sides.push_back({ips.value(side), ports.value(side), enabled.value(side, false)});
        }
        tavro_handler_->create_sockets(sides);
        tavro_handler_->initialize_sockets();
    });
    if (!done) {
        // The check ends as usual: the steps that reported nothing count as failed.
        tavro_handler_->disconnect_sockets();
        emit connectionComplete();
    }
}

void ConnectionManager::disconnect() {
    tavro_handler_->disconnect_sockets();
}

void ConnectionManager::collectData(const QString& train_type, const QString& train_serial,
                                    const QString& mileage, const QString& work_mode,
                                    const QString& load_level, const QString& technical_condition) {
    const std::optional<double> mileage_value = parse_decimal(mileage);
    const std::optional<double> load_level_value = parse_decimal(load_level);
    // A mileage or load level that does not parse starts no collection and sends no signal.
    if (!mileage_value || !load_level_value) {
        // The UI validates both fields; a text that slips through starts nothing.
        return;
    }
    const QVariantMap train_info{
        {QStringLiteral("train_type"), train_type},
        {QStringLiteral("train_serial"), train_serial},
        {QStringLiteral("mileage"), *mileage_value},
        {QStringLiteral("work_mode"), work_mode},
        {QStringLiteral("load_level"), *load_level_value},
        {QStringLiteral("technical_condition"), technical_condition},
    };
    const bool started = handled(QStringLiteral("Ошибка запуска сбора данных"), [&] {
        const ConfigFile& settings = config::config_file();
        tavro_handler_->collect_data(settings.number_of_samples_power(), train_info,
                                     settings.data_path());
    });
    // A failure sends collectionError and then a failed collectionComplete, so the UI ends the run
    // as it would after any failed collection.
    if (!started) {
        // As when the boards cannot be connected: no run follows.
        emit collectionError();
        emit collectionComplete(true);
    }
}

void ConnectionManager::getTachometers() {
    const bool started = handled(QStringLiteral("Ошибка запуска тахометров"), [this] {
        // The readings are reset before monitoring starts, so old values are not shown.
        tavro_handler_->reset_tachometers();
        tavro_handler_->collect_tachometers();
    });
    if (!started) {
        // As when the boards cannot be connected: no end of monitoring follows.
        tavro_handler_->keep_tachometer_collection = false;
        emit collectionError();
    }
}

void ConnectionManager::stopTachometers() {
    tavro_handler_->keep_tachometer_collection = false;
}

void ConnectionManager::updateTachometer(int index, double value) {
    // Tachometer readings reach the UI as whole numbers, with ties to even.
    emit tachometerUpdate(index, round_half_even(value));
}

void ConnectionManager::tachometerCollectionComplete(bool with_error) {
    if (with_error) {
        emit tachometersError();
    } else {
        emit tachometersEnded();
    }
}

void ConnectionManager::process_pending_events() {
    // Lets the UI redraw while a collection's progress streams in.
    if (application_ != nullptr) {
        application_->processEvents();
    }
}

void ConnectionManager::set_progress(int value) {
    emit setProgress(value);
    process_pending_events();
}

void ConnectionManager::set_progress_text(const QString& text) {
    emit setProgressLabel(text);
    process_pending_events();
}

void ConnectionManager::startPeriodTimer(int interval) {
    period_timer_->setInterval(interval);
    // The interval is in milliseconds; a very coarse timer keeps whole-second accuracy, which is
    // all the remaining-time text shows. Starting a running timer restarts it.
    period_timer_->setTimerType(Qt::VeryCoarseTimer);
    period_timer_->start();
}

void ConnectionManager::stopPeriodTimer() {
    period_timer_->stop();
}

void ConnectionManager::collectionErrorNotification() {
    notify::Notifications::collection_error();
}

void ConnectionManager::reconnectionSuccessfulNotification() {
    notify::Notifications::reconnection_successful();
}

void ConnectionManager::collectionRestoredNotification() {
    notify::Notifications::collection_restored();
}

void ConnectionManager::collectionCompleteNotification() {
    notify::Notifications::collection_complete();
}

}  // namespace vorna::managers

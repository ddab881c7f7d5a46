#pragma once

#include "boardlinks.h"

#include "vorna/common/boardfacts.h"
#include "vorna/link/tavrosocket.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace vorna::acquisition {

class DataCollectionWorker;
class TachometersWorker;

// Drives the boards of both sides: the connection sequence on the GUI thread
// and the collection and tachometer runs on worker threads, every step and
// outcome reported through signals.
class TavroHandler : public QObject {
    Q_OBJECT

public:
    static inline const QStringList socket_names = board::side_names();
    static constexpr int battery_status_socket_index = 0;

    struct SocketSettings {
        QString address;
        int port = 0;
        bool enabled = false;
    };

    explicit TavroHandler(QObject* parent = nullptr);
    ~TavroHandler() override;

    // Replaces the links: a new, unopened link per enabled side.
    void create_sockets(const std::vector<SocketSettings>& settings);
    // The connection sequence; ends with connection_complete_signal.
    void initialize_sockets();
    bool connect_sockets();
    void disconnect_sockets();
    void sync_time();
    void get_config();
    void get_test_information();
    void handle_exception(link::TavroSocket& link, const std::exception& failure);

    // Runs on worker threads.
    void collect_data(int number_of_samples_power, const QVariantMap& train_info,
                      const QString& directory);
    void collect_tachometers();
    void reset_tachometers();

    BoardLinks links() const;
    bool keep_tachometer_collection = false;
    // The measurement file stored by the last collection run, set before
    // collection_complete_signal(false); empty after a failed run.
    std::optional<QString> last_collection_file;

public slots:
    void data_collection_complete(bool error);
    void tachometer_collection_complete(bool with_error);

signals:
    void connection_step_signal(int side, int code);
    void time_sync_step_signal(int side, int code);
    void config_receiving_step_signal(int side, int code);
    void test_information_step_signal(int side, int code);
    void sensor_list_status_signal(int side, const QVariantList& sensors);
    void error_list_status_signal(int side, const QVariantList& errors, int time_sync_status);
    void temperature_status_signal(int side, double temperature, int status);
    void battery_status_signal(int percent, int status);
    void socket_busy_signal(int side, bool busy);
    void connection_complete_signal();
    void socket_disconnected_signal(int side);
    void collection_progress_changed_signal(int percent);
    void collection_progress_text_changed_signal(const QString& text);
    void collection_error_signal();
    void file_error_signal();
    void drive_error_signal();
    void collection_complete_signal(bool with_error);
    void update_tachometer_signal(int tachometer, double value);
    void tachometers_error_signal();
    void tachometer_collection_finished_signal(bool with_error);

private:
    int side_of(const link::TavroSocket& link) const;

    std::array<std::unique_ptr<link::TavroSocket>, board::SIDE_COUNT> tavro_sockets_;
    std::int64_t disconnected_time_ = 0;  // steady-clock nanoseconds; 0 = never
    QPointer<QThread> data_collection_thread_;
    QPointer<DataCollectionWorker> data_collection_worker_;
    QPointer<QThread> tachometer_thread_;
    QPointer<TachometersWorker> tachometer_worker_;
};

}  // namespace vorna::acquisition

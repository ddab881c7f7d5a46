#pragma once

#include "boardlinks.h"
#include "boardstart.h"

#include "vorna/common/boardfacts.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace vorna::acquisition {

// One collection on a worker thread: starts the boards (one alone, or master
// and slave), receives each raw stream into a temporary file, converts the
// samples, extracts the tachometer pulses and stores the measurement file,
// then copies it to the external drive when one is set.
class DataCollectionWorker : public QObject {
    Q_OBJECT

public:
    static inline const QStringList socket_names = board::side_names();
    static constexpr int buffer_size = 16384;
    static constexpr int read_samples_number = 50000;
    static constexpr int number_of_channels = board::CHANNELS;
    static constexpr int sample_size = board::BYTES_PER_SAMPLE;
    static constexpr int packet_size = board::BYTES_PER_INSTANT;
    static constexpr double ads1278_vref = board::CONVERTER_VREF;
    static constexpr double ads1278_resolution = board::CONVERTER_FULL_SCALE;
    static constexpr double ads1278_voltage_conversion = board::VOLTS_PER_COUNT;

    // `states`: what the check learnt of each board (its self-test and its
    // configuration's gains). `train_info` keys: train_type, train_serial,
    // mileage, work_mode, load_level, technical_condition.
    DataCollectionWorker(BoardLinks tavro_sockets, BoardStates states, int number_of_samples_power,
                         QVariantMap train_info, QString hdf_file_save_directory,
                         QObject* parent = nullptr);

    // Set after the completion signal: whether the file was stored, and where.
    bool successful = false;
    std::optional<QString> hdf_file_path;

public slots:
    // The whole run; ends with collection_complete_signal exactly once.
    void start();

signals:
    void collection_progress_text_changed_signal(const QString& text);
    void collection_progress_changed_signal(int percent);
    void collection_error_signal();
    void file_error_signal();
    void drive_error_signal();
    void collection_complete_signal(bool with_error);

private:
    struct BoardStream;

    // Receives every board's stream into its temporary file; false after a
    // failure, which is logged.
    bool receive_streams(std::vector<BoardStream>& boards);
    // Writes the measurement file under a temporary name and renames it into
    // place; false after a failure, which is logged and removes the partly written file.
    bool store_file(std::vector<BoardStream>& boards, const StartedBoards& started);

    BoardLinks tavro_sockets_;
    BoardStates states_;
    int number_of_samples_power_;
    QVariantMap train_info_;
    QString hdf_file_save_directory_;
};

}  // namespace vorna::acquisition

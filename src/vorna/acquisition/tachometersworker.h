#pragma once

#include "boardlinks.h"

#include "vorna/common/boardfacts.h"
#include "vorna/config/tachometerspresetsfile.h"

#include <QObject>
#include <QStringList>

#include <vector>

namespace vorna::acquisition {

// One tachometer monitor block on a worker thread: starts the boards like a
// collection of 2^15 samples and turns the marker bits of the enabled
// tachometers' channels into live speeds, one value per pulse.
class TachometersWorker : public QObject {
    Q_OBJECT

public:
    static constexpr int number_of_samples_power = 15;
    static constexpr int number_of_channels = board::CHANNELS;
    static constexpr int sample_size = board::BYTES_PER_SAMPLE;
    static constexpr int packet_size = board::BYTES_PER_INSTANT;
    static constexpr int sample_rate = board::SAMPLE_RATE;
    static constexpr int tachometer_clear_length = 13000;
    static constexpr int buffer_size = 16384;
    static inline const QStringList socket_names = board::side_names();

    TachometersWorker(BoardLinks tavro_sockets,
                      std::vector<config::TachometerEntry> tachometers_config,
                      QObject* parent = nullptr);

public slots:
    // One block; ends with collection_ended_signal exactly once.
    void start();

signals:
    void tachometer_updated_signal(int tachometer, double value);
    void collection_error_signal();
    void collection_ended_signal(bool with_error);

private:
    BoardLinks tavro_sockets_;
    std::vector<config::TachometerEntry> tachometers_config_;
};

}  // namespace vorna::acquisition

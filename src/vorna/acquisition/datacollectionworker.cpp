/*
 * Runs one collection from the boards' start to a stored file. start() gives each present side a
 * staging buffer and a temporary raw file, starts the boards through start_boards, then has
 * receive_streams poll every link in turn until each stream holds packet_size·2^power bytes.
 * store_file reads each raw file back in chunks, converts it into the channel datasets of an HDF
 * measurement file written under a partial name, and feeds tachometer channels to pulse
 * extractors. It then renames the file into place. A configured external drive gets a copy by the
 * same partial-then-rename steps. Progress runs 0–50 during reception and 50–100 during storing.
 */
#include "datacollectionworker.h"

#include "boardstart.h"
#include "handleradapter.h"
#include "measurementname.h"
#include "pulseextractor.h"
#include "rawstreamfile.h"
#include "sampleconversion.h"
#include "tachometerplan.h"
#include "vorna/link/tavrosocket.h"

#include "vorna/common/durablefile.h"
#include "vorna/config/configfile.h"
#include "vorna/config/instances.h"
#include "vorna/config/tachometerspresetsfile.h"
#include "vorna/hdf/hdffile.h"
#include "vorna/probe/readcache.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace vorna::acquisition {

namespace {

using config::ConfigFile;

// Stage texts for collection_progress_text_changed_signal, sent in the order preparation,
// reception, saving.
const QString stage_preparation = QStringLiteral("Подготовка");
const QString stage_reception = QStringLiteral("Сбор данных");
const QString stage_saving = QStringLiteral("Сохранение данных");

// QString::toStdString yields UTF-8 bytes, which std::filesystem takes as the path.
std::filesystem::path fs_path(const QString& path) {
    return std::filesystem::path(path.toStdString());
}

// Copies the file to a partial name on the drive, overwriting any partial already there, then
// renames it to `name`. On any failure the partial is removed and the exception rethrown, so the
// caller reports it and the drive keeps no half copy.
void copy_to_drive(const std::filesystem::path& file, const std::filesystem::path& drive,
                   const QString& name) {
    const std::filesystem::path partial = drive / partial_file_name(name).toStdString();
    const std::filesystem::path target = drive / name.toStdString();
    try {
        std::filesystem::copy_file(file, partial,
                                   std::filesystem::copy_options::overwrite_existing);
        // Flushed before it gets its final name, so a drive pulled right after
        // shows either the whole file or none under that name.
        sync_file(partial);
        std::filesystem::rename(partial, target);
        sync_directory(drive);
    } catch (...) {
        // The error-code form of remove keeps a failing cleanup from replacing the exception that
        // is rethrown.
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        throw;
    }
}

}  // namespace

// One board of the run, from its temporary file to its unit in the file.
struct DataCollectionWorker::BoardStream {
    int side = 0;
    // Borrowed from tavro_sockets_; the worker never deletes it.
    link::TavroSocket* link = nullptr;
    // Holds the received bytes until store_file rewinds it and reads them back.
    RawStreamFile file;
    // buffer_size bytes, allocated in start() and released before storing. Received bytes gather
    // here before being appended to `file`.
    std::unique_ptr<std::uint8_t[]> staging;
    // Bytes received so far, counted against the stream size packet_size << power.
    std::int64_t received = 0;
    // Bytes in staging not yet appended to `file`; kept at most buffer_size by the room computed
    // in receive_streams.
    std::size_t staged = 0;
    // Set once the whole stream has arrived; receive_streams skips finished boards.
    bool finished = false;
};

// Only stores its arguments; no board is touched until start() runs.
DataCollectionWorker::DataCollectionWorker(BoardLinks tavro_sockets, BoardStates states,
                                           int number_of_samples_power, QVariantMap train_info,
                                           QString hdf_file_save_directory, QObject* parent)
    : QObject(parent),
      tavro_sockets_(tavro_sockets),
      states_(std::move(states)),
      number_of_samples_power_(number_of_samples_power),
      train_info_(std::move(train_info)),
      hdf_file_save_directory_(std::move(hdf_file_save_directory)) {}

void DataCollectionWorker::start() {
    const std::vector<int> sides = run_sides(tavro_sockets_);
    // Every failure before storing ends here: collection_error_signal, then completion with error.
    const auto collection_failed = [this] {
        emit collection_error_signal();
        emit collection_complete_signal(true);
    };
    // No present link: nothing is started or written.
    if (sides.empty()) {
        collection_failed();
        return;
    }
    emit collection_progress_text_changed_signal(stage_preparation);

    std::vector<BoardStream> boards;
    try {
        // Allocating a staging buffer can throw. That is reported as a preparation failure before
        // any board is started.
        boards.reserve(sides.size());
        for (const int side : sides) {
            BoardStream board{side, tavro_sockets_[side], RawStreamFile(),
                              std::make_unique_for_overwrite<std::uint8_t[]>(buffer_size)};
            boards.push_back(std::move(board));
        }
    } catch (const std::exception& e) {
        HandlerAdapter::failure(QStringLiteral("Ошибка подготовки сбора данных данных"), e);
        collection_failed();
        return;
    }

    StartedBoards started;
    try {
        // master_id from the settings is used only when two boards are present.
        started = start_boards(tavro_sockets_, number_of_samples_power_,
                               config::config_file().master_id());
    } catch (const std::exception& e) {
        HandlerAdapter::failure(QStringLiteral("Ошибка получения данных"), e);
        collection_failed();
        return;
    }

    emit collection_progress_text_changed_signal(stage_reception);
    if (!receive_streams(boards)) {
        collection_failed();
        return;
    }

    // The staging buffers are freed before storing allocates its own conversion buffers.
    for (BoardStream& board : boards) {
        board.staging.reset();
    }
    emit collection_progress_text_changed_signal(stage_saving);
    // A storing failure emits file_error_signal instead of collection_error_signal.
    if (!store_file(boards, started)) {
        emit file_error_signal();
        emit collection_complete_signal(true);
        return;
    }

    // The drive copy runs only after the file is in place. A failed copy emits drive_error_signal,
    // but the run still counts as successful and completes without error.
    if (const std::optional<QString> drive = config::config_file().external_drive()) {
        try {
            copy_to_drive(fs_path(*hdf_file_path), fs_path(*drive),
                          QFileInfo(*hdf_file_path).fileName());
        } catch (const std::exception& e) {
            HandlerAdapter::failure(QStringLiteral("Ошибка сохранения на внешний диск"), e);
            emit drive_error_signal();
        }
    }

    HandlerAdapter::info(QStringLiteral("Получение данных завершено"));
    // successful is set before the completion signal, so a receiver of that signal already reads
    // true.
    successful = true;
    emit collection_complete_signal(false);
}

bool DataCollectionWorker::receive_streams(std::vector<BoardStream>& boards) {
    // Bytes in a full stream: packet_size bytes per sample instant times 2^power, shifted in 64
    // bits. Power 10 gives 1024 packets.
    const std::int64_t stream_size = static_cast<std::int64_t>(packet_size)
                                     << number_of_samples_power_;
    // Reception fills the first half of the bar from the given board's own count. With two boards
    // the value follows whichever board last flushed or finished.
    const auto progress = [&](const BoardStream& board) {
        emit collection_progress_changed_signal(
            static_cast<int>(50 * board.received / stream_size));
    };
    std::size_t unfinished = boards.size();
    // Boards are served in turn, one read each per pass, so a quiet board does not hold up reading
    // from the other.
    while (unfinished > 0) {
        bool moved = false;
        for (BoardStream& board : boards) {
            if (board.finished) {
                continue;
            }
            try {
                // Never past the stream's end, never past the staging buffer.
                const std::size_t room = static_cast<std::size_t>(
                    std::min<std::int64_t>(buffer_size - static_cast<std::int64_t>(board.staged),
                                           stream_size - board.received));
                // Whatever count up to `room` comes back is added, so short reads simply
                // accumulate over passes.
                const std::size_t got = board.link->receive_raw_samples(
                    std::span<std::uint8_t>(board.staging.get() + board.staged, room));
                board.received += static_cast<std::int64_t>(got);
                board.staged += got;
                // A full staging buffer is appended to the raw file and counts as movement for
                // this pass.
                if (board.staged >= buffer_size) {
                    moved = true;
                    progress(board);
                    board.file.append(
                        std::span<const std::uint8_t>(board.staging.get(), board.staged));
                    board.staged = 0;
                }
                // At the stream's end the remainder is appended. With a 40000-byte stream and a
                // 16384-byte buffer, the last append carries 40000 − 32768 = 7232 bytes. If the
                // buffer was just flushed, the span is empty.
                if (board.received >= stream_size) {
                    moved = true;
                    progress(board);
                    board.finished = true;
                    --unfinished;
                    board.file.append(
                        std::span<const std::uint8_t>(board.staging.get(), board.staged));
                    board.staged = 0;
                }
            } catch (const std::exception& e) {
                // One board's failure abandons the whole run, including the other board's stream.
                HandlerAdapter::failure(QStringLiteral("Ошибка получения данных"), e,
                                        socket_names[board.side]);
                return false;
            }
        }
        // moved is set only by a flush or a finished stream, so a pass that saw only partial reads
        // also sleeps 200 ms.
        if (unfinished > 0 && !moved) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    return true;
}

namespace {

// Returns the start reply's time for a side. A side without a reply throws, which store_file
// reports as a storing failure; at() also throws for an index outside the array.
QDateTime collection_time(const StartedBoards& started, int side) {
    const auto& reply = started.replies.at(static_cast<std::size_t>(side));
    if (!reply) {
        throw std::runtime_error("Board " + std::string(board::SIDE_NAMES.at(side)) +
                                 " has no collection reply");
    }
    return reply->collection_datetime;
}

}  // namespace

bool DataCollectionWorker::store_file(std::vector<BoardStream>& boards,
                                      const StartedBoards& started) {
    // 2^power samples per channel, the length of every vibration dataset.
    const std::int64_t samples = std::int64_t{1} << number_of_samples_power_;
    const int board_count = static_cast<int>(boards.size());
    std::optional<hdf::HDFFile> file;
    std::optional<std::filesystem::path> partial;
    try {
        const QDateTime main_time = collection_time(started, started.main_side);
        // The name carries the error mark when any board lacks a self-test result or its result
        // reports an error.
        bool error_mark = false;
        for (const BoardStream& board : boards) {
            // A board whose self-test did not answer (busy at the check) may be
            // faulty: its data are kept, the name says they may not be sound.
            const link::BoardState& state = states_[board.side];
            if (!state.test_information) {
                HandlerAdapter::warning(QStringLiteral("Нет результатов самопроверки платы, "
                                                       "файл помечен как содержащий ошибки"),
                                        socket_names[board.side]);
                error_mark = true;
                continue;
            }
            error_mark = error_mark || state.test_information->errors.error();
        }

        // The name is built from the train and the main board's collection time, which is the only
        // board's or the master's.
        const QString name = measurement_file_name(train_info_.value("train_type").toString(),
                                                   train_info_.value("train_serial").toString(),
                                                   main_time, error_mark);
        const QDir folder(hdf_file_save_directory_);
        hdf_file_path = folder.filePath(name);
        // The file is written under a partial name in the same folder, so the final name never
        // shows a half-written file.
        partial = fs_path(folder.filePath(partial_file_name(name)));

        // `file` and `partial` are set as soon as they exist, so the catch can close and remove
        // them.
        file.emplace(hdf::HDFFile::create_file(*partial));
        file->set_date_time(main_time);
        file->set_number_of_samples(samples);
        file->set_train_type(train_info_.value("train_type").toString());
        file->set_train_serial(train_info_.value("train_serial").toString());
        file->set_mileage(train_info_.value("mileage").toDouble());
        file->set_working_mode(train_info_.value("work_mode").toString());
        file->set_load_level(train_info_.value("load_level").toDouble());
        file->set_technical_condition(train_info_.value("technical_condition").toString());

        // Holds, per board and channel, the dc gain from the board's configuration and the
        // coefficient from the settings, both used by convert_packets. A missing configuration or
        // too few coefficients fails the file before any unit is created.
        std::vector<std::array<double, number_of_channels>> gains(boards.size());
        std::vector<std::array<double, number_of_channels>> coefficients(boards.size());
        for (std::size_t j = 0; j < boards.size(); ++j) {
            const BoardStream& board = boards[j];
            const std::string side_name = socket_names[board.side].toStdString();
            const std::optional<protocol::ConfigRecord>& configuration =
                states_[board.side].configuration;
            if (!configuration || configuration->channel_array.size() < number_of_channels) {
                throw std::runtime_error("Board " + side_name + " has no channel configuration");
            }
            const QList<double> side_coefficients = config::config_file().coefficients(board.side);
            if (side_coefficients.size() < number_of_channels) {
                throw std::runtime_error("The settings hold fewer than 8 coefficients for side " +
                                         side_name);
            }
            for (int k = 0; k < number_of_channels; ++k) {
                gains[j][k] = configuration->channel_array[k].dc_gain;
                coefficients[j][k] = side_coefficients[k];
            }
        }

        std::vector<int> sides;
        for (const BoardStream& board : boards) {
            sides.push_back(board.side);
        }
        // For each side and channel, the plan gives the tachometer index the channel feeds, or -1,
        // and it says which tachometers are stored.
        const TachometerPlan plan = plan_tachometers(sides);
        std::array<PulseExtractor, board::TACHOMETER_COUNT> pulses;

        // The only buffers of the conversion, reused by every chunk; every
        // element is written before it is read.
        const auto raw = std::make_unique_for_overwrite<std::uint8_t[]>(
            packet_size * static_cast<std::size_t>(read_samples_number));
        // One block of read_samples_number floats per channel. channel_values points at each
        // block, so a channel's values are contiguous for write_range.
        const auto values = std::make_unique_for_overwrite<float[]>(
            static_cast<std::size_t>(number_of_channels) * read_samples_number);
        std::array<float*, number_of_channels> channel_values{};
        for (int k = 0; k < number_of_channels; ++k) {
            channel_values[k] = values.get() + static_cast<std::size_t>(k) * read_samples_number;
        }

        // Boards are stored one after another, each as a unit with one sensor and one dataset per
        // channel.
        for (int j = 0; j < board_count; ++j) {
            BoardStream& board = boards[j];
            const QString unit = socket_names[board.side];
            file->create_unit(unit, std::nullopt, collection_time(started, board.side));
            for (int k = 0; k < number_of_channels; ++k) {
                file->create_sensor(unit, k, std::nullopt, ConfigFile::DEFAULT_SAMPLE_RATE);
                file->create_vibration_dataset(unit, k, samples);
            }
            std::vector<hdf::VibrationDataset> datasets;
            for (int k = 0; k < number_of_channels; ++k) {
                std::optional<hdf::VibrationDataset> dataset = file->get_vibration_dataset(unit, k);
                if (!dataset) {
                    throw std::runtime_error("No vibration data set for channel " +
                                             std::to_string(k + 1));
                }
                datasets.push_back(std::move(*dataset));
            }

            // The raw file is read from its start in chunks of read_samples_number packets. For
            // 2^17 = 131072 samples the chunks are 50000, 50000 and 31072.
            board.file.rewind();
            for (std::int64_t r = 0; r < samples;) {
                const auto count = static_cast<std::size_t>(
                    std::min<std::int64_t>(read_samples_number, samples - r));
                board.file.read_exact(std::span(raw.get(), packet_size * count));
                convert_packets(raw.get(), count, gains[j], coefficients[j], channel_values);
                for (int k = 0; k < number_of_channels; ++k) {
                    // Pulses are taken from the raw packets, not the converted values, with r as
                    // the chunk's first sample index.
                    if (const int t = plan.channel_owner[board.side][k]; t >= 0) {
                        pulses[t].feed_packets(raw.get(), count, k, static_cast<std::uint32_t>(r));
                    }
                }
                for (int k = 0; k < number_of_channels; ++k) {
                    datasets[k].write_range(r, std::span<const float>(channel_values[k], count));
                }
                r += static_cast<std::int64_t>(count);
                // Storing fills 50 to 100. Each board gets 50/board_count, offset by 25·j. With
                // two boards, at j = 1 and half done: 50 + 25/2 + 25 = 87 in integer arithmetic.
                emit collection_progress_changed_signal(
                    50 + static_cast<int>(50 * r / samples) / board_count + 25 * j);
            }
            // finish gets the total sample count after the board's last chunk, so each extractor
            // ends on the stream's end.
            for (int k = 0; k < number_of_channels; ++k) {
                if (const int t = plan.channel_owner[board.side][k]; t >= 0) {
                    pulses[t].finish(static_cast<std::uint32_t>(samples));
                }
            }
        }

        // Tachometers are written only after every board has fed its pulses. Plan entries not
        // marked stored are skipped.
        for (std::size_t t = 0; t < board::TACHOMETER_COUNT; ++t) {
            if (plan.stored[t]) {
                file->create_tachometer(plan.entries[t].side, plan.entries[t].sensor,
                                        static_cast<int>(t), pulses[t].rows(), std::nullopt,
                                        ConfigFile::DEFAULT_SAMPLE_RATE);
            }
        }
        file->close();
        // Saved means on the device: the bytes before the name, the name
        // before success is reported.
        sync_file(*partial);
        // Replaces a file of the same name in one step.
        std::filesystem::rename(*partial, fs_path(*hdf_file_path));
        sync_directory(fs_path(QFileInfo(*hdf_file_path).absolutePath()));
        // Our own file needs no helper to be read.
        probe::ReadCache::remember_written(*hdf_file_path);
        return true;
    } catch (const std::exception& e) {
        HandlerAdapter::failure(QStringLiteral("Ошибка сохранения файла"), e);
        if (file) {
            try {
                file->close();
            } catch (const std::exception&) {
                // The file is removed next; a failing close changes nothing.
            }
        }
        // `partial` is set only once the name is known. A failure before that, such as a missing
        // start reply, leaves nothing to remove.
        if (partial) {
            std::error_code ignored;
            std::filesystem::remove(*partial, ignored);
        }
        return false;
    }
}

}  // namespace vorna::acquisition

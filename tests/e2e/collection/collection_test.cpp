/*
 * Runs complete collections against one or two simulated boards and checks what the worker reports
 * and stores. Each RunCase turns its BoardCase entries into simulator settings, connects the
 * boards in one group with their clock shifts and runs for 2^power samples. It then checks, in
 * turn, the emitted events and progress values, the file name built from the master's collection
 * time, the file attributes, each unit's datetime, sample rates and values, and the tachometer
 * records against the preset. Further tests run the worker on its own thread, give two tachometers
 * one channel, and copy the file to an external drive or fail to.
 */
#include "collectiontestsupport.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <map>
#include <ostream>

namespace vorna::collection::test {
namespace {

using hdf::TachometerRow;
using Rows = std::vector<TachometerRow>;
using Events = std::vector<std::string>;

// Expected event sequence of every successful run without an external drive; the progress values
// themselves are checked separately.
const Events SUCCESS_EVENTS = {"text:Подготовка",        "text:Сбор данных", "progress",
                               "text:Сохранение данных", "progress",         "complete:ok"};

// One board of a run, on the simulator's terms.
struct BoardCase {
    int side = 0;
    int crank_channel = -1;
    int cam_channel = -1;
    double rpm = 1000;  // 1582 samples per revolution
    int marker_width = 5;
    bool silent = false;  // every count 0: no marker, no noise
    bool sensor_fault = false;
    std::chrono::seconds clock_shift{0};  // the board's clock against the host's
    std::array<int, 8> dc_gain{1, 2, 3, 4, 5, 6, 7, 8};
};

// Copies a BoardCase onto the simulator's default settings for its side; anything the case does
// not name keeps its default.
sim::BoardSettings simulated(const BoardCase& b) {
    sim::BoardSettings settings = sim::default_board_settings(b.side);
    settings.fast = true;
    settings.signal.crank_channel = b.crank_channel;
    settings.signal.cam_channel = b.cam_channel;
    settings.signal.rpm = b.rpm;
    settings.signal.marker_width = b.marker_width;
    if (b.silent) {
        settings.signal.velocity.fill(0);
        settings.signal.noise = 0;
    }
    if (b.sensor_fault) {
        // The self-test reports state 2 for sensor index 3; in every case that sets it the file
        // name carries the _E mark.
        settings.self_test.sensor_states[3] = 2;
    }
    settings.dc_gain = b.dc_gain;
    return settings;
}

// Revolutions of `period` samples: the rpm that gives exactly that period.
double rpm_for(int period) {
    // Period = 26367 * 60 / rpm samples, so rpm_for(21845) is about 72.42 and 1000 rpm gives about
    // 1582.
    return 26367.0 * 60 / period;
}

// Expected rows for a marker of width size every period samples; a row is added only while start +
// size < samples, so every(1582, 4, 4096) gives starts 0, 1582 and 3164.
Rows every(std::uint32_t period, std::uint32_t size, std::uint32_t samples) {
    Rows rows;
    for (std::uint32_t start = 0; start + size < samples; start += period) {
        rows.emplace_back(start, size);
    }
    return rows;
}

// Days apart, so that a time taken from the wrong board shows.
constexpr std::chrono::seconds SHIFT_A = -24h * 400;
constexpr std::chrono::seconds SHIFT_B = -24h * 1000;

// power is the exponent of the sample count; saving_progress lists the expected saving values in
// order.
struct RunCase {
    const char* label;
    int power;
    std::vector<BoardCase> boards;
    int master_id;
    // The default preset: tachometer 0 on A channel 1, tachometer 2 on B
    // channel 3. No value: no record at all.
    std::array<std::optional<Rows>, 4> tachometers;
    bool error_mark;
    std::vector<int> saving_progress;
    friend void PrintTo(const RunCase& c, std::ostream* out) { *out << c.label; }
};

class CollectionRun : public CollectionTest, public testing::WithParamInterface<RunCase> {};

TEST_P(CollectionRun, StoresEveryBoardWithItsPulsesAndReportsInOrder) {
    const RunCase& c = GetParam();
    configure(c.master_id);
    const auto group = std::make_shared<sim::BoardGroup>();
    acquisition::BoardLinks links{};
    std::map<int, sim::BoardSettings> settings;
    std::map<int, std::chrono::seconds> shifts;
    for (const BoardCase& b : c.boards) {
        // Settings are kept per side so that the expected stream can be rebuilt from exactly the
        // settings the board ran with.
        settings[b.side] = simulated(b);
        shifts[b.side] = b.clock_shift;
        links[b.side] = &board(settings[b.side], group, b.clock_shift);
    }
    const auto samples = std::int64_t{1} << c.power;

    // The host's times taken around the run bound the master's collection time once that board's
    // clock shift is added.
    const QDateTime before = QDateTime::currentDateTime();
    const RunResult result = run(links, c.power);
    const QDateTime after = QDateTime::currentDateTime();

    ASSERT_TRUE(result.successful);
    EXPECT_EQ(result.emitted.events, SUCCESS_EVENTS);
    // Reception: each board's share rises to 50; with two boards they interleave.
    const std::vector<int>& reception = result.emitted.reception;
    ASSERT_FALSE(reception.empty());
    EXPECT_EQ(reception.back(), 50);
    // Each board's share reaches 50 at least once, so two boards give at least two values of 50.
    EXPECT_GE(std::count(reception.begin(), reception.end(), 50),
              static_cast<std::ptrdiff_t>(c.boards.size()));
    EXPECT_TRUE(std::all_of(reception.begin(), reception.end(),
                            [](int value) { return value >= 0 && value <= 50; }));
    if (c.boards.size() == 1) {
        EXPECT_TRUE(std::is_sorted(reception.begin(), reception.end()));
    }
    EXPECT_EQ(result.emitted.saving, c.saving_progress);

    // Named after the master's collection time (the only board's when alone).
    const int main_side = c.boards.size() == 1 ? c.boards.front().side : c.master_id;
    const QDateTime main_time = links[main_side]->state().collection_info->collection_datetime;
    // One second of margin each way: with SHIFT_A, for example, the time must lie 400 days before
    // the host's clock, between before - 1 s and after + 1 s.
    EXPECT_GE(main_time, before.addSecs(shifts[main_side].count() - 1));
    EXPECT_LE(main_time, after.addSecs(shifts[main_side].count() + 1));
    // The name joins train type, serial and the master's time to the second, then _E when a fault
    // was reported.
    const QString name = QStringLiteral("2ТЭ116_0457_%1%2.h5")
                             .arg(main_time.toString(QStringLiteral("yyyyMMdd_HHmmss")),
                                  c.error_mark ? QStringLiteral("_E") : QString());
    EXPECT_EQ(entries(data_folder()), std::vector<std::string>{name.toStdString()});
    // The temporary folder must be empty once the file is stored.
    EXPECT_TRUE(entries(temp_folder()).empty());
    ASSERT_TRUE(result.hdf_file_path);
    EXPECT_EQ(fs(*result.hdf_file_path), data_folder() / name.toStdString());
    EXPECT_TRUE(logged("INFO", QStringLiteral("Получение данных завершено")));

    // The file is opened by the expected name in the data folder, apart from the path the worker
    // reported.
    hdf::HDFFile file = hdf::HDFFile::open_file_read_only(data_folder() / name.toStdString());
    EXPECT_EQ(file.date_time(), main_time);
    EXPECT_EQ(file.number_of_samples(), samples);
    EXPECT_EQ(file.train_type(), QStringLiteral("2ТЭ116"));
    EXPECT_EQ(file.train_serial(), QStringLiteral("0457"));
    EXPECT_EQ(file.mileage(), 123456.5);
    EXPECT_EQ(file.working_mode(), QStringLiteral("Холостой ход"));
    EXPECT_EQ(file.load_level(), 750.0);
    EXPECT_EQ(file.technical_condition(), QStringLiteral("Исправен"));

    QStringList units;
    for (const BoardCase& b : c.boards) {
        units.push_back(DataCollectionWorker::socket_names[b.side]);
    }
    // Only the boards of the run appear, in the order of the case's board list.
    EXPECT_EQ(file.available_units(), units);
    for (const BoardCase& b : c.boards) {
        const QString unit = DataCollectionWorker::socket_names[b.side];
        SCOPED_TRACE(unit.toStdString());
        EXPECT_EQ(file.get_unit_datetime(unit),
                  links[b.side]->state().collection_info->collection_datetime);
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(file.get_sensor_sample_rate(unit, k), 26367.0);
        }
        // Values are checked against the stream the simulator generates from the same settings,
        // with that board's gains and its side's coefficients.
        expect_values(file, unit, expected_stream(settings[b.side], c.power), b.dc_gain,
                      COEFFICIENTS[b.side]);
    }

    std::vector<int> stored;
    for (int t = 0; t < 4; ++t) {
        SCOPED_TRACE("tachometer " + std::to_string(t));
        const auto dataset = file.get_tachometer_dataset(t);
        // A tachometer record must exist exactly when the case expects one, even an empty one.
        ASSERT_EQ(dataset.has_value(), c.tachometers[t].has_value());
        if (dataset) {
            stored.push_back(t);
            EXPECT_EQ(dataset->rows(), *c.tachometers[t]);
            EXPECT_EQ(file.get_tachometer_name(t), config::ConfigFile::TACHOMETER_NAMES[t]);
            EXPECT_EQ(file.get_tachometer_sample_rate(t), 26367.0);
        }
    }
    // The file's list of tachometers must equal the indices found above, in increasing order.
    EXPECT_EQ(file.available_tachometers(), stored);
}

// In OneBoardOnSideBN16 the period 21845 puts pulses at 0, 21845, 43690 and 65535; the last is the
// final one of the 65536 samples, hence size 1. In TwoBoardsN16MasterB, A's second pulse at 49998
// with size 4 spans samples 49998 to 50001, across 50000; B's cam pulses every 3164 samples give
// 21 rows, the last at 63280.
INSTANTIATE_TEST_SUITE_P(
    Boards, CollectionRun,
    testing::Values(
        // One chunk; the marker set from sample 0; side B is not in the run,
        // so its tachometer gets no record.
        RunCase{"OneBoardN10",
                10,
                {BoardCase{.side = 0, .crank_channel = 0, .clock_shift = SHIFT_A}},
                0,
                {Rows{{0, 4}}, std::nullopt, std::nullopt, std::nullopt},
                false,
                {100}},
        // A board alone on side B; markers 0..9 and on the last sample only;
        // chunks of 50000 and 15536; a sensor fault marks the name.
        RunCase{"OneBoardOnSideBN16",
                16,
                {BoardCase{.side = 1,
                           .crank_channel = 2,
                           .rpm = rpm_for(21845),
                           .marker_width = 10,
                           .sensor_fault = true,
                           .clock_shift = SHIFT_B,
                           .dc_gain = {9, 1, 255, 1, 2, 1, 1, 3}}},
                0,
                {std::nullopt, std::nullopt, Rows{{0, 9}, {21845, 9}, {43690, 9}, {65535, 1}},
                 std::nullopt},
                true,
                {88, 100}},
        // B is the master: the name and the file's time are B's. A's second
        // pulse is set across sample 50000, the boundary of two chunks.
        RunCase{"TwoBoardsN16MasterB",
                16,
                {BoardCase{
                     .side = 0, .crank_channel = 0, .rpm = rpm_for(49998), .clock_shift = SHIFT_A},
                 BoardCase{.side = 1, .cam_channel = 2, .clock_shift = SHIFT_B}},
                1,
                {Rows{{0, 4}, {49998, 4}}, std::nullopt, every(3164, 4, 65536), std::nullopt},
                false,
                {69, 75, 94, 100}},
        // The slave B never shows a marker: an empty record. Its fault alone
        // marks the name.
        RunCase{
            "TwoBoardsN10MasterA",
            10,
            {BoardCase{.side = 0, .crank_channel = 0, .clock_shift = SHIFT_A},
             BoardCase{.side = 1, .silent = true, .sensor_fault = true, .clock_shift = SHIFT_B}},
            0,
            {Rows{{0, 4}}, std::nullopt, Rows{}, std::nullopt},
            true,
            {75, 100}}),
    [](const testing::TestParamInfo<RunCase>& info) { return info.param.label; });

// The worker runs on its own thread, started by that thread's started signal, while context lives
// on the test's thread, so the recorded signals cross threads.
TEST_F(CollectionTest, SignalsQueuedFromItsOwnThreadArriveInOrder) {
    sim::BoardSettings settings = simulated(BoardCase{.side = 0, .crank_channel = 0});
    link::TavroSocket& link = board(settings);
    const acquisition::BoardLinks links{&link, nullptr};
    // Power 12: 4096 samples.
    DataCollectionWorker worker(links, acquisition::states_of(links), 12, train_info(),
                                config::config_file().data_path());
    QThread thread;
    worker.moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, &worker, &DataCollectionWorker::start);
    QObject context;
    SignalRecord record;
    record.attach(worker, context);
    QEventLoop loop;
    // The loop ends on completion, or after 60 seconds with a failure so that the test cannot
    // hang.
    QObject::connect(&worker, &DataCollectionWorker::collection_complete_signal, &context,
                     [&loop] { loop.quit(); });
    QTimer::singleShot(60s, &loop, [&loop] {
        ADD_FAILURE() << "no completion";
        loop.quit();
    });
    thread.start();
    loop.exec();
    // The thread is stopped and joined before the checks, so the worker's state no longer changes
    // while it is read.
    thread.quit();
    thread.wait();

    EXPECT_EQ(record.events, SUCCESS_EVENTS);
    EXPECT_TRUE(std::is_sorted(record.reception.begin(), record.reception.end()));
    EXPECT_EQ(record.reception.back(), 50);
    EXPECT_EQ(record.saving, std::vector<int>{100});
    EXPECT_TRUE(worker.successful);
}

TEST_F(CollectionTest, TachometersSharingAChannelKeepTheCollection) {
    // 0 and 1 share A channel 1; 2 names a channel the board does not have;
    // 3 is on side B, which is not in the run.
    set_preset({{true, 0, 0}, {true, 0, 0}, {true, 0, 9}, {true, 1, 3}});
    // Only side A is connected, so tachometer 3 has no record at all.
    link::TavroSocket& link = board(simulated(BoardCase{.side = 0, .crank_channel = 0}));

    const RunResult result = run({&link, nullptr}, 12);

    ASSERT_TRUE(result.successful);
    EXPECT_EQ(result.emitted.events, SUCCESS_EVENTS);
    hdf::HDFFile file = hdf::HDFFile::open_file_read_only(fs(*result.hdf_file_path));
    // Of the two tachometers sharing channel 1, only tachometer 1 keeps its pulses; tachometer 2's
    // channel 9 appears as 10 in the warning, since channels are logged from 1.
    EXPECT_EQ(file.available_tachometers(), std::vector<int>{1});
    ASSERT_TRUE(file.get_tachometer_dataset(1));
    // 1000 rpm gives a period of 1582, so the 4096 samples hold rows at 0, 1582 and 3164.
    EXPECT_EQ(file.get_tachometer_dataset(1)->rows(), every(1582, 4, 4096));
    EXPECT_EQ(file.get_tachometer_name(1), QStringLiteral("Коленвал 2"));
    EXPECT_TRUE(logged("WARNING", QStringLiteral("[A] Тахометры \"Коленвал 1\" и \"Коленвал 2\" "
                                                 "назначены на один канал 1, импульсы "
                                                 "сохранены только для \"Коленвал 2\"")));
    EXPECT_TRUE(
        logged("WARNING", QStringLiteral("[A] Тахометр \"Распредвал 1\" назначен на "
                                         "несуществующий канал 10, импульсы не сохранены")));
}

TEST_F(CollectionTest, CopiesTheFileToTheExternalDrive) {
    // The drive is a plain folder under the test root, passed to configure as the external drive
    // path.
    const std::filesystem::path drive = root_ / "drive";
    std::filesystem::create_directories(drive);
    configure(0, QString::fromStdString(drive.string()));
    link::TavroSocket& link = board(simulated(BoardCase{.side = 0, .crank_channel = 0}));

    const RunResult result = run({&link, nullptr}, 10);

    ASSERT_TRUE(result.successful);
    EXPECT_EQ(result.emitted.events, SUCCESS_EVENTS);
    const std::filesystem::path stored = fs(*result.hdf_file_path);
    // The drive holds just the copy, under the same name and with identical bytes.
    EXPECT_EQ(entries(drive), std::vector<std::string>{stored.filename().string()});
    EXPECT_EQ(read_bytes(drive / stored.filename()), read_bytes(stored));
}

TEST_F(CollectionTest, MissingExternalDriveKeepsTheFile) {
    configure(0, QString::fromStdString((root_ / "unplugged").string()));
    link::TavroSocket& link = board(simulated(BoardCase{.side = 0, .crank_channel = 0}));

    const RunResult result = run({&link, nullptr}, 10);

    // A missing drive emits drive_error but leaves the run successful and the stored file
    // readable.
    EXPECT_TRUE(result.successful);
    EXPECT_EQ(result.emitted.events,
              (Events{"text:Подготовка", "text:Сбор данных", "progress", "text:Сохранение данных",
                      "progress", "drive_error", "complete:ok"}));
    EXPECT_TRUE(logged("ERROR", QStringLiteral("Ошибка сохранения на внешний диск\n")));
    ASSERT_TRUE(result.hdf_file_path);
    EXPECT_EQ(entries(data_folder()),
              std::vector<std::string>{fs(*result.hdf_file_path).filename().string()});
    EXPECT_NO_THROW(hdf::HDFFile::open_file_read_only(fs(*result.hdf_file_path)));
    // The worker does not create the missing drive path.
    EXPECT_FALSE(std::filesystem::exists(root_ / "unplugged"));
}

}  // namespace
}  // namespace vorna::collection::test

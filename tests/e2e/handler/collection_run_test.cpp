/*
 * Drives the handler through whole collection runs against simulated boards and watches its
 * reports through a SignalRecorder. The runs cover one board, two runs back to back, a board
 * failing its self-test, a failing worker, links that never open and a handler destroyed mid-run.
 * Each test opens links with create_sockets and initialize_sockets, then clears the recorder so
 * only the run's reports remain. It then calls collect_data or collect_tachometers and waits in
 * the event loop for the end. Tests also check that links are closed when the end is reported,
 * that no thread is left, and where the measurement file went.
 */
#include "handlertestsupport.h"

#include <QFileInfo>
#include <QVariantMap>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vorna::handler_test {
namespace {

QVariantMap train_info() {
    return {{"train_type", QStringLiteral("2ТЭ116")},
            {"train_serial", QStringLiteral("0421")},
            {"mileage", 123456.0},
            {"work_mode", QStringLiteral("Холостой ход")},
            {"load_level", 0.0},
            {"technical_condition", QStringLiteral("Исправно")}};
}

class CollectionRun : public HandlerTest {
protected:
    void SetUp() override {
        HandlerTest::SetUp();
        // Each test gets its own data folder under the fixture's root, made before any run writes
        // into it.
        data_dir_ = root_ / "data";
        std::filesystem::create_directories(data_dir_);
    }

    QString data_dir() const { return QString::fromStdString(data_dir_.string()); }

    // Whether any link was open when the run reported its end.
    static std::shared_ptr<std::optional<bool>> open_at_complete(TavroHandler& handler) {
        // Shared so the lambda can fill it after this returns. It stays empty if no completion
        // arrives, so comparing it with false also proves the signal came.
        auto seen = std::make_shared<std::optional<bool>>();
        // With the handler as context, the lambda runs on the handler's thread as the signal is
        // delivered. It therefore sees the links as the handler's receivers do.
        QObject::connect(&handler, &TavroHandler::collection_complete_signal, &handler,
                         [seen, &handler](bool) { *seen = any_link_open(handler); });
        return seen;
    }

    std::filesystem::path data_dir_;
};

TEST_F(CollectionRun, OneBoardEndsAfterTheWorkersSignalsWithTheLinksClosed) {
    const int port = start_board(board_settings(0, true)).port();
    TavroHandler handler;
    SignalRecorder recorder(handler);
    const auto open_at_end = open_at_complete(handler);
    handler.create_sockets({side_at(port), disabled_side()});
    handler.initialize_sockets();
    // Drops what the check reported, so later texts hold only the run's.
    recorder.clear();

    // Only the first connection step is recorded when collect_data returns. The rest arrives while
    // waiting below.
    handler.collect_data(12, train_info(), data_dir());
    // The run goes on on its own thread; its reports come through the event loop.
    EXPECT_EQ(recorder.texts(), QStringList{"connection_step(0,1)"});
    ASSERT_TRUE(recorder.wait_for("collection_complete(false)"));

    EXPECT_EQ(recorder.texts().last(), "collection_complete(false)");
    // The three stage texts, each once and in this order.
    EXPECT_EQ(recorder.texts_of({"collection_progress_text_changed"}),
              (QStringList{"collection_progress_text_changed(Подготовка)",
                           "collection_progress_text_changed(Сбор данных)",
                           "collection_progress_text_changed(Сохранение данных)"}));
    std::vector<int> progress;
    for (const Event& event : recorder.events()) {
        if (event.name == "collection_progress_changed") {
            progress.push_back(event.args.at(0).toInt());
        }
    }
    ASSERT_FALSE(progress.empty());
    // is_sorted allows repeats, so progress may stay level but never falls, and it must end at
    // 100.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(recorder.count_named("collection_error") + recorder.count_named("file_error") +
                  recorder.count_named("drive_error"),
              0);

    // The links were already closed when the completion reached the handler's receivers.
    EXPECT_EQ(*open_at_end, std::optional<bool>(false));
    ASSERT_TRUE(handler.last_collection_file.has_value());
    const QFileInfo file(*handler.last_collection_file);
    EXPECT_TRUE(file.exists());
    EXPECT_EQ(file.absolutePath(), QFileInfo(data_dir()).absoluteFilePath());
    EXPECT_EQ(live_threads(handler), 0);
}

TEST_F(CollectionRun, TwoRunsInARowKeepTheGapBetweenClosingAndOpening) {
    const int port = start_board(board_settings(0, true)).port();
    TavroHandler handler;
    SignalRecorder recorder(handler);
    handler.create_sockets({side_at(port), disabled_side()});
    handler.initialize_sockets();

    recorder.clear();
    handler.collect_data(10, train_info(), data_dir());
    ASSERT_TRUE(recorder.wait_for("collection_complete(false)"));
    // When the first run's completion was recorded.
    const auto first_end = recorder.events().back().at;

    // The second run starts at once from the first one's end.
    recorder.clear();
    handler.collect_data(10, train_info(), data_dir());
    ASSERT_FALSE(recorder.events().empty());
    // The link is already opened and reported inside the second collect_data call. That report
    // comes at least 0.45 s after the first run ended, so the gap is kept within the call.
    EXPECT_EQ(recorder.events().front().text, "connection_step(0,1)");
    EXPECT_GE(seconds_between(first_end, recorder.events().front().at), 0.45);
    ASSERT_TRUE(recorder.wait_for("collection_complete(false)"));
    EXPECT_FALSE(any_link_open(handler));
    EXPECT_EQ(live_threads(handler), 0);
}

TEST_F(CollectionRun, BoardBusyAtItsSelfTestMarksTheFileInsteadOfLosingIt) {
    const auto group = std::make_shared<sim::BoardGroup>();
    const int port_a = start_board(board_settings(0, true), group).port();
    sim::BoardSettings busy_b = board_settings(1, true);
    busy_b.faults.errors.push_back({sim::CommandKind::TEST, 101, 0});  // "busy", every time
    const int port_b = start_board(busy_b, group).port();
    TavroHandler handler;
    SignalRecorder recorder(handler);
    handler.create_sockets({side_at(port_a), side_at(port_b)});
    handler.initialize_sockets();
    // The check reports side B's self-test step as -10 and still lets the run start.
    ASSERT_TRUE(recorder.texts().contains("test_information_step(1,-10)"));
    recorder.clear();

    handler.collect_data(10, train_info(), data_dir());
    ASSERT_TRUE(recorder.wait_for("collection_complete(false)"));

    EXPECT_EQ(recorder.count_named("file_error"), 0);
    ASSERT_TRUE(handler.last_collection_file.has_value());
    const QFileInfo file(*handler.last_collection_file);
    EXPECT_TRUE(file.exists());
    // A missing self-test neither stops the run nor loses the file. It marks the name with _E and
    // logs a warning for side B only.
    EXPECT_TRUE(file.fileName().endsWith("_E.h5")) << file.fileName().toStdString();
    const std::string log = log_text();
    const std::string warning =
        "(WARNING) [B] Нет результатов самопроверки платы, файл помечен как содержащий ошибки";
    EXPECT_NE(log.find(warning), std::string::npos) << log;
    EXPECT_EQ(log.find("[A] Нет результатов самопроверки"), std::string::npos);
}

// ---- A worker that fails ----

struct WorkerFailureCase {
    const char* name;
    bool cut_stream;         // the board hangs up during its stream
    bool unwritable_folder;  // the measurement file cannot be created
    const char* error_signal;
};

// Test names, not bytes, in failure messages.
void PrintTo(const WorkerFailureCase& c, std::ostream* out) {
    *out << c.name;
}

class WorkerFailure : public CollectionRun,
                      public testing::WithParamInterface<WorkerFailureCase> {};

TEST_P(WorkerFailure, RelaysItsErrorThenCompletesWithErrorOnClosedLinks) {
    const WorkerFailureCase& c = GetParam();
    // Shortens socket waits to half a second for this failing run.
    link::set_socket_timeout(500ms);
    sim::BoardSettings settings = board_settings(0, true);
    if (c.cut_stream) {
        settings.faults.cut = sim::CutFault{std::nullopt, 1000, sim::CutAction::DISCONNECT, 0};
    }
    const int port = start_board(settings).port();
    QString folder = data_dir();
    if (c.unwritable_folder) {
        // A folder path under a regular file cannot be created, so no measurement file can be made
        // there.
        const std::filesystem::path plain_file = root_ / "not-a-folder";
        std::ofstream(plain_file) << "x";
        folder = QString::fromStdString((plain_file / "data").string());
    }

    TavroHandler handler;
    SignalRecorder recorder(handler);
    const auto open_at_end = open_at_complete(handler);
    handler.create_sockets({side_at(port), disabled_side()});
    handler.initialize_sockets();
    recorder.clear();

    handler.collect_data(12, train_info(), folder);
    ASSERT_TRUE(recorder.wait_for("collection_complete(true)"));
    const QStringList texts = recorder.texts();
    ASSERT_GE(texts.size(), 2);
    // The error signal must be the second-last report and the failing completion the last.
    EXPECT_EQ(texts.mid(texts.size() - 2),
              (QStringList{QString::fromLatin1(c.error_signal), "collection_complete(true)"}));
    EXPECT_EQ(recorder.count_named("collection_complete"), 1);
    EXPECT_EQ(*open_at_end, std::optional<bool>(false));
    // A failed run records no last file.
    EXPECT_FALSE(handler.last_collection_file.has_value());
    EXPECT_EQ(live_threads(handler), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Handler, WorkerFailure,
    testing::Values(WorkerFailureCase{"StreamCut", true, false, "collection_error()"},
                    WorkerFailureCase{"FileNotWritable", false, true, "file_error()"}),
    [](const testing::TestParamInfo<WorkerFailureCase>& info) {
        // Case names become the test names.
        return std::string(info.param.name);
    });

// ---- A run whose links cannot be opened ----

struct NoStartCase {
    const char* name;
    bool monitoring;  // collect_tachometers instead of collect_data
    bool a_answers;   // side A has a board; side B never has one
    QStringList expected;
};

void PrintTo(const NoStartCase& c, std::ostream* out) {
    *out << c.name;
}

class RunWithoutLinks : public CollectionRun, public testing::WithParamInterface<NoStartCase> {};

TEST_P(RunWithoutLinks, ReportsTheFailureAndStartsNoWorker) {
    const NoStartCase& c = GetParam();
    // Side A has a board only in the OneSideOpens cases, where side B points at a refused port.
    // Otherwise side B is disabled and gets no connection step.
    const int port_a = c.a_answers ? start_board(board_settings(0, true)).port() : refused_port();
    TavroHandler handler;
    SignalRecorder recorder(handler);
    handler.create_sockets(
        {side_at(port_a), c.a_answers ? side_at(refused_port()) : disabled_side()});
    // Whoever hears of the failure may start again at once: no link may be
    // open by then.
    std::optional<bool> open_when_reported;
    // With no context object, the lambda runs in the emitting thread at emission. It sees the
    // links as they are when the failure is reported.
    QObject::connect(&handler, &TavroHandler::collection_error_signal,
                     [&] { open_when_reported = any_link_open(handler); });

    if (c.monitoring) {
        handler.collect_tachometers();
    } else {
        handler.collect_data(10, train_info(), data_dir());
    }
    // The whole failure is reported before the call returns, since no worker is started.
    EXPECT_EQ(recorder.texts(), c.expected);
    EXPECT_EQ(live_threads(handler), 0);
    // Nothing is left to arrive later.
    QTest::qWait(50);
    // Still unchanged after 50 ms of event loop, so no queued report was pending.
    EXPECT_EQ(recorder.texts(), c.expected);
    EXPECT_FALSE(handler.keep_tachometer_collection);
    EXPECT_EQ(open_when_reported, std::optional(false));
    EXPECT_FALSE(any_link_open(handler));
}

// A failed collection still ends with collection_complete(true), while monitoring reports only the
// error.
INSTANTIATE_TEST_SUITE_P(
    Handler, RunWithoutLinks,
    testing::Values(
        NoStartCase{"Collection",
                    false,
                    false,
                    {"connection_step(0,-10)", "collection_error()", "collection_complete(true)"}},
        NoStartCase{"CollectionOneSideOpens",
                    false,
                    true,
                    {"connection_step(0,1)", "connection_step(1,-10)", "collection_error()",
                     "collection_complete(true)"}},
        NoStartCase{"Monitoring", true, false, {"connection_step(0,-10)", "collection_error()"}},
        NoStartCase{"MonitoringOneSideOpens",
                    true,
                    true,
                    {"connection_step(0,1)", "connection_step(1,-10)", "collection_error()"}}),
    [](const testing::TestParamInfo<NoStartCase>& info) { return std::string(info.param.name); });

TEST_F(CollectionRun, DestroyingTheHandlerDuringARunWaitsForTheRunToEnd) {
    // A real-time stream: the run is still receiving when the handler goes.
    const int port = start_board(board_settings(0, false)).port();
    auto handler = std::make_unique<TavroHandler>();
    handler->create_sockets({side_at(port), disabled_side()});
    handler->initialize_sockets();
    // A larger power than elsewhere, so receiving is still going after the 100 ms wait.
    handler->collect_data(13, train_info(), data_dir());
    QTest::qWait(100);
    handler.reset();  // must neither abort on a running thread nor leak the worker
    // Delivers pending deferred deletions now, so objects scheduled with deleteLater during the
    // teardown are destroyed before the test ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace vorna::handler_test

/*
 * Drives collection runs against simulated boards that are made to fail, and checks each failure
 * the same way: the run reports no success and no file path, the worker emits the expected event
 * sequence, an ERROR entry names the failure, and neither the data folder nor the temporary folder
 * keeps anything. Each FailureCase edits the settings of boards A and B before the links are
 * built, so the fault is present from the first command. Separate tests cover a run with no board
 * at all, a missing temporary folder and a data folder that cannot take the file.
 */
#include "collectiontestsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>

namespace vorna::collection::test {
namespace {

using Events = std::vector<std::string>;

// A failure before reception emits only the preparation text; a failure during reception also
// emits the reception text and a progress event before the error and the final error completion.
const Events FAILED_AT_START = {"text:Подготовка", "collection_error", "complete:error"};
const Events FAILED_IN_RECEPTION = {"text:Подготовка", "text:Сбор данных", "progress",
                                    "collection_error", "complete:error"};

// Every board in these tests starts from the simulator's default settings for its index with fast
// set, so the cases differ only in their fault.
sim::BoardSettings fast_board(int index) {
    sim::BoardSettings settings = sim::default_board_settings(index);
    settings.fast = true;
    return settings;
}

// Every mid-stream case cuts at the same point, so the disconnect and stall cases differ only in
// the action.
sim::CutFault cut_stream(sim::CutAction action) {
    return sim::CutFault{std::nullopt, 24 * 3000, action, 0};
}

// boards is 1 or 2; with 1, fault may still edit B's settings but no link is built for B.
// master_id goes to configure, so a value naming neither side 0 nor side 1 exercises the master
// lookup.
struct FailureCase {
    const char* label;
    int boards;
    int master_id;
    std::function<void(sim::BoardSettings& a, sim::BoardSettings& b)> fault;
    const char* logged;  // the start of the error entry
    Events events;
    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.label; }
};

class CollectionFailure : public CollectionTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(CollectionFailure, ReportsAndLeavesNoFile) {
    const FailureCase& c = GetParam();
    configure(c.master_id);
    sim::BoardSettings a = fast_board(0);
    sim::BoardSettings b = fast_board(1);
    // The fault is applied before board() is called with these settings, so the simulated board
    // carries it from the start.
    c.fault(a, b);
    const auto group = std::make_shared<sim::BoardGroup>();
    // Both boards share one group; with boards == 1 side B stays null and the run sees a single
    // board.
    acquisition::BoardLinks links{&board(a, group), c.boards == 2 ? &board(b, group) : nullptr};
    // A stalled board fails the reception after the link's time-out; the
    // short bound starts only now, so a busy machine cannot fail the check
    // that prepared the links.
    link::set_socket_timeout(STALL_TIMEOUT);

    // The second argument is the power of two of the sample count: 2^16 = 65536 samples.
    const RunResult result = run(links, 16);

    EXPECT_FALSE(result.successful);
    EXPECT_FALSE(result.hdf_file_path);
    EXPECT_EQ(result.emitted.events, c.events);
    // For faults on one board the expected text starts with its side in brackets, so the log must
    // also name the board that failed.
    EXPECT_TRUE(logged("ERROR", QString::fromUtf8(c.logged) + u'\n')) << log_text();
    // Neither a finished file nor a partial one may remain in either folder the worker writes to.
    EXPECT_TRUE(entries(data_folder()).empty());
    EXPECT_TRUE(entries(temp_folder()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Boards, CollectionFailure,
    testing::Values(FailureCase{"ErrorFrameAnswersTheDataCommand", 1, 0,
                                [](sim::BoardSettings& a, sim::BoardSettings&) {
                                    a.faults.errors.push_back({sim::CommandKind::SAMPLES, 101, 0});
                                },
                                "Ошибка получения данных", FAILED_AT_START},
                    FailureCase{"MasterIdNamesNoBoard", 2, 2,
                                [](sim::BoardSettings&, sim::BoardSettings&) {},
                                "Ошибка получения данных", FAILED_AT_START},
                    FailureCase{"DisconnectMidStream", 1, 0,
                                [](sim::BoardSettings& a, sim::BoardSettings&) {
                                    a.faults.cut = cut_stream(sim::CutAction::DISCONNECT);
                                },
                                "[A] Ошибка получения данных", FAILED_IN_RECEPTION},
                    FailureCase{"StallMidStream", 1, 0,
                                [](sim::BoardSettings& a, sim::BoardSettings&) {
                                    a.faults.cut = cut_stream(sim::CutAction::STALL);
                                },
                                "[A] Ошибка получения данных", FAILED_IN_RECEPTION},
                    FailureCase{"SlaveStallsMidStream", 2, 0,
                                [](sim::BoardSettings&, sim::BoardSettings& b) {
                                    b.faults.cut = cut_stream(sim::CutAction::STALL);
                                },
                                "[B] Ошибка получения данных", FAILED_IN_RECEPTION},
                    FailureCase{"MasterDisconnectsMidStream", 2, 1,
                                [](sim::BoardSettings&, sim::BoardSettings& b) {
                                    b.faults.cut = cut_stream(sim::CutAction::DISCONNECT);
                                },
                                "[B] Ошибка получения данных", FAILED_IN_RECEPTION}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.label; });

// With no link at all the run fails before any preparation text is emitted, and nothing at ERROR
// level reaches the log.
TEST_F(CollectionTest, NoBoardFailsWithoutAWord) {
    const RunResult result = run({nullptr, nullptr}, 10);
    EXPECT_FALSE(result.successful);
    EXPECT_EQ(result.emitted.events, (Events{"collection_error", "complete:error"}));
    EXPECT_EQ(log_text().find("(ERROR)"), std::string::npos);
}

TEST_F(CollectionTest, NoTemporaryFolderFailsThePreparation) {
    link::TavroSocket& link = board(fast_board(0));
    // The temporary folder disappears after the board is prepared, so the run's own preparation
    // step is what fails.
    std::filesystem::remove(temp_folder());

    const RunResult result = run({&link, nullptr}, 10);

    EXPECT_FALSE(result.successful);
    EXPECT_EQ(result.emitted.events, FAILED_AT_START);
    EXPECT_TRUE(logged("ERROR", QStringLiteral("Ошибка подготовки сбора данных данных\n")));
    EXPECT_TRUE(entries(data_folder()).empty());
}

// The data folder cannot take a file: a plain file in its place, or a folder
// without write permission (which does not stop root, so that case exists
// only for other users).
enum class Unwritable { PLAIN_FILE, READ_ONLY };

// Permission bits do not stop root, so for effective user id 0 only the plain-file case is
// generated.
std::vector<Unwritable> unwritable_cases() {
    if (::geteuid() == 0) {
        return {Unwritable::PLAIN_FILE};
    }
    return {Unwritable::PLAIN_FILE, Unwritable::READ_ONLY};
}

class UnwritableDataFolder : public CollectionTest,
                             public testing::WithParamInterface<Unwritable> {};

TEST_P(UnwritableDataFolder, FailsTheSavingAndLeavesNothing) {
    const std::filesystem::path data = data_folder();
    if (GetParam() == Unwritable::PLAIN_FILE) {
        // The data folder is replaced by a regular file with known content, which must still be
        // unchanged at the end.
        std::filesystem::remove(data);
        write_bytes(data, "not a folder");
    } else {
        ::chmod(data.c_str(), 0555);
        // Some users can still write despite mode 0555; the mode is restored before skipping so
        // the folder can be removed afterwards.
        if (::access(data.c_str(), W_OK) == 0) {
            ::chmod(data.c_str(), 0755);
            GTEST_SKIP() << "write permission does not bind this user";
        }
    }
    link::TavroSocket& link = board(fast_board(0));

    const RunResult result = run({&link, nullptr}, 10);

    EXPECT_FALSE(result.successful);
    // Saving fails only after reception completes, so the reception text and progress come first
    // and file_error takes the place of the saving progress.
    EXPECT_EQ(result.emitted.events,
              (Events{"text:Подготовка", "text:Сбор данных", "progress", "text:Сохранение данных",
                      "file_error", "complete:error"}));
    EXPECT_TRUE(logged("ERROR", QStringLiteral("Ошибка сохранения файла\n")));
    // The save path still holds only the data folder's own entry: nothing is written beside it.
    EXPECT_EQ(entries(save_path_), std::vector<std::string>{"Данные"});
    EXPECT_TRUE(entries(temp_folder()).empty());
    if (GetParam() == Unwritable::PLAIN_FILE) {
        EXPECT_EQ(read_bytes(data), "not a folder");
    } else {
        // Write permission is restored once the folder is found empty, so it can be removed
        // afterwards.
        EXPECT_TRUE(entries(data).empty());
        ::chmod(data.c_str(), 0755);
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, UnwritableDataFolder, testing::ValuesIn(unwritable_cases()),
                         [](const testing::TestParamInfo<Unwritable>& info) {
                             // These names become the PlainFile and ReadOnly suffixes of the
                             // instantiated tests.
                             return info.param == Unwritable::PLAIN_FILE ? "PlainFile" : "ReadOnly";
                         });

}  // namespace
}  // namespace vorna::collection::test

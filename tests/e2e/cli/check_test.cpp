// vorna-cli check: the connection sequence, one line per step and side.

#include "clitestsupport.h"

#include <QDir>
#include <QFile>

#include <ostream>

namespace vorna::cli::test {
namespace {

// Builds the four lines one side prints when every step succeeds, each prefixed with the side
// letter and a colon. The order of the list does not matter, because expect_lines only checks that
// each line is present.
QStringList all_steps_passed(const QString& side) {
    return {side + QStringLiteral(": подключение — успешно"),
            side + QStringLiteral(": синхронизация времени — успешно"),
            side + QStringLiteral(": конфигурация — успешно"),
            side + QStringLiteral(": тестовая информация — успешно")};
}

// Checks membership only, so extra output lines and line order are ignored. Every missing line is
// reported on its own rather than stopping at the first. Order is checked separately with indexOf.
void expect_lines(const QStringList& lines, const QStringList& expected) {
    for (const QString& line : expected) {
        EXPECT_TRUE(lines.contains(line)) << "missing line: " << line.toStdString();
    }
}

class Check : public CliTest {};

// Each board gets its own default group, and the config uses the default of 2^16 samples per
// collection.
TEST_F(Check, TwoHealthyBoardsPassEveryStep) {
    write_config(start_board(0), start_board(1));

    const CliRun result = run({QStringLiteral("check")});

    // Asserted first, because a run that hit its guard was killed and carries exit code -1, so
    // checking its output would be meaningless.
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0) << result.err.toStdString();
    const QStringList lines = result.out_lines();
    expect_lines(lines,
                 all_steps_passed(QStringLiteral("A")) + all_steps_passed(QStringLiteral("B")));
    expect_lines(lines,
                 {QStringLiteral("A: датчики — норма"), QStringLiteral("B: неисправности — нет"),
                  QStringLiteral("A: температура — 36.5 °C"), QStringLiteral("A: батарея — 60 %")});
    // Step by step, side A before side B.
    EXPECT_LT(lines.indexOf(QStringLiteral("B: подключение — успешно")),
              lines.indexOf(QStringLiteral("A: синхронизация времени — успешно")));
    // Together with the check above, this shows the output goes step by step across both sides:
    // B's connection comes before A's time sync, yet A's configuration still comes before B's. A
    // sequence that finished one side entirely first would break one of the two checks.
    EXPECT_LT(lines.indexOf(QStringLiteral("A: конфигурация — успешно")),
              lines.indexOf(QStringLiteral("B: конфигурация — успешно")));
    // Only side A reports its battery.
    EXPECT_FALSE(result.out.contains(QStringLiteral("B: батарея")));

    // The run log of the application, in the working directory.
    const QStringList logs =
        QDir(path("work/logs")).entryList({QStringLiteral("log_*.txt")}, QDir::Files);
    // Exactly one log file is expected in the working directory's logs folder, and front() below
    // relies on it.
    ASSERT_EQ(logs.size(), 1);
    QFile log(path("work/logs/") + logs.front());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log uses its own wording for side B's connection, which differs from the stdout line.
    EXPECT_TRUE(
        QString::fromUtf8(log.readAll()).contains(QStringLiteral("[B] Подключение успешно")));
}

// One failing scenario. lines lists only the lines that must appear, not the whole output, and
// name labels the instance in test names and messages.
struct FailingCheck {
    const char* name;
    bool busy_a;     // side A answers the self-test request "busy"
    bool refused_b;  // nothing listens at side B's port
    QStringList lines;
};

// gtest finds this through argument lookup, so a failing parameter prints as its name rather than
// as the raw bytes of the struct.
void PrintTo(const FailingCheck& c, std::ostream* out) {
    *out << c.name;
}

class CheckFailure : public CliTest, public testing::WithParamInterface<FailingCheck> {};

TEST_P(CheckFailure, ReportsTheFailedStepsAndExitsWithOne) {
    const FailingCheck& c = GetParam();
    // The adjust callback runs before the board starts. When busy_a is set, it adds an error entry
    // for TEST commands to side A's fault list.
    const int a = start_board(0, nullptr, [&](sim::BoardSettings& settings) {
        if (c.busy_a) {
            settings.faults.errors.push_back({sim::CommandKind::TEST, 101, 0});
        }
    });
    // Side B is either a port where nothing listens or a healthy second board.
    write_config(a, c.refused_b ? refused_port() : start_board(1));

    const CliRun result = run({QStringLiteral("check")});

    ASSERT_TRUE(result.finished);
    // Any failed step makes the exit code 1, even in the busy case where side B passes everything.
    EXPECT_EQ(result.exit_code, 1);
    expect_lines(result.out_lines(), c.lines);
}

// In SideBSilent, side B fails at every step, time sync reports three attempts, and side A still
// passes. In SideABusyInItsSelfTest, A's configuration succeeds but battery and test information
// fail, while B is unaffected. The name becomes the test suffix, so it must be a valid identifier.
INSTANTIATE_TEST_SUITE_P(
    Sides, CheckFailure,
    testing::Values(FailingCheck{"SideBSilent",
                                 false,
                                 true,
                                 {QStringLiteral("A: подключение — успешно"),
                                  QStringLiteral("A: тестовая информация — успешно"),
                                  QStringLiteral("B: подключение — ошибка"),
                                  QStringLiteral("B: синхронизация времени — ошибка (попыток: 3)"),
                                  QStringLiteral("B: конфигурация — ошибка"),
                                  QStringLiteral("B: тестовая информация — ошибка"),
                                  QStringLiteral("Проверка завершена — есть ошибки")}},
                    FailingCheck{
                        "SideABusyInItsSelfTest",
                        true,
                        false,
                        {QStringLiteral("A: конфигурация — успешно"),
                         QStringLiteral("A: плата занята"), QStringLiteral("A: батарея — ошибка"),
                         QStringLiteral("A: тестовая информация — ошибка"),
                         QStringLiteral("B: тестовая информация — успешно")}}),
    [](const testing::TestParamInfo<FailingCheck>& info) { return std::string(info.param.name); });

TEST_F(Check, NoSideEnabledIsAFailureWithAMessage) {
    // With both sides disabled, the run fails with only an error message, so stdout is empty.
    write_config(std::nullopt, std::nullopt);

    const CliRun result = run({QStringLiteral("check")});

    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_TRUE(result.err.contains(QStringLiteral("не включена ни одна сторона")));
}

}  // namespace
}  // namespace vorna::cli::test

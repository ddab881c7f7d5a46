/*
 * Runs the built simulator, whose path the build passes as VORNA_SIM_EXECUTABLE, as a child
 * process and checks it from outside. Its first output line announces each board's listening
 * address, a link can query a board, it exits with code 0 at its time limit or on SIGTERM, and bad
 * arguments give exit code 2 with output only on standard error.
 */
#include "simtestsupport.h"

#include <QProcess>
#include <QRegularExpression>

namespace vorna::sim::test {
namespace {

const QString SIM = QStringLiteral(VORNA_SIM_EXECUTABLE);

class SimExecutable : public SimTest {};

TEST_F(SimExecutable, ServesABoardAndEndsByItselfAtTheTimeLimit) {
    QProcess sim;
    // Port 0 lets the system choose a free port, which is then read back from the announcement
    // line.
    sim.start(SIM, {"--board", "127.0.0.1:0", "--max-seconds", "2"});
    ASSERT_TRUE(sim.waitForStarted(5000));
    ASSERT_TRUE(sim.waitForReadyRead(5000)) << sim.readAllStandardError().toStdString();
    const QString line = QString::fromUtf8(sim.readLine()).trimmed();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^board A listening on 127\\.0\\.0\\.1:(\\d+)$"))
            .match(line);
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();

    {
        // The link is destroyed at the end of this block, before the wait for the process to end.
        link::TavroSocket link(QStringLiteral("127.0.0.1"), match.captured(1).toInt(),
                               instant_pacing_clock());
        link.connect();
        const link::TestResponse info = link.get_test_information();
        EXPECT_EQ(info.microcontroller_id, QStringLiteral("SIM00000001"));
    }
    // --max-seconds 2 ends the process by itself; the 10 s wait leaves room beyond that.
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
}

TEST_F(SimExecutable, StopsCleanlyOnSigterm) {
    QProcess sim;
    sim.start(SIM, {"--board", "127.0.0.1:0", "--board", "localhost:0"});
    ASSERT_TRUE(sim.waitForStarted(5000));
    QByteArray output;
    // Up to 50 waits of 100 ms, about 5 s, for both boards to announce themselves.
    for (int i = 0; i < 50 && output.count("listening") < 2; ++i) {
        sim.waitForReadyRead(100);
        output += sim.readAllStandardOutput();
    }
    ASSERT_EQ(output.count("listening"), 2) << output.toStdString();
    // A normal exit with code 0 after terminate shows the process handles the signal and does not
    // die of it.
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
}

TEST_F(SimExecutable, RefusesWhatItCannotServeWithExitCode2) {
    // An address off the loopback, a port past 65535, a scenario file that does not exist and an
    // unknown option.
    const std::vector<QStringList> cases{
        {"--board", "192.168.101.1:2125"},
        {"--board", "127.0.0.1:70000"},
        {"--scenario", temp_.filePath(QStringLiteral("missing.toml"))},
        {"--speed", "9"},
    };
    for (const QStringList& arguments : cases) {
        QProcess sim;
        sim.start(SIM, arguments);
        ASSERT_TRUE(sim.waitForFinished(5000)) << arguments.join(' ').toStdString();
        EXPECT_EQ(sim.exitCode(), 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(sim.readAllStandardOutput().isEmpty());
        EXPECT_FALSE(sim.readAllStandardError().isEmpty());
    }
}

}  // namespace
}  // namespace vorna::sim::test

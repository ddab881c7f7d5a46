/*
 * Starts the built program as a child process with its own temporary working directory, home,
 * runtime directory and application root, then checks its exit code, output and log file. Each
 * test writes its own qml/Main.qml into the root through run. run passes the root as VORNA_ROOT,
 * forces the offscreen platform and waits up to 30 seconds before killing the process. The tests
 * cover a normal start and quit, a QML file that fails to load, damaged settings files being set
 * aside and rewritten with defaults, and the shipped user interface loading without QML messages.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

constexpr int TIME_LIMIT_MS = 30'000;

// A missing or unreadable file reads as empty text, so a check on it fails and shows its contents
// instead of aborting.
QString read_text(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Parent folders are created first, so nested paths such as qml/Main.qml work in a fresh
// directory. ASSERT_TRUE in this void helper returns only from the helper, not from the calling
// test.
void write_text(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Runs the real executable in a sandbox: its own working directory, home,
// runtime directory and application root holding a test's qml/Main.qml.
class Application : public testing::Test {
protected:
    void SetUp() override {
        // Each of the four directories must exist before any run uses its path.
        for (const QTemporaryDir* dir : {&cwd_, &home_, &runtime_, &root_}) {
            ASSERT_TRUE(dir->isValid());
        }
    }

    struct Result {
        int exit_code = 0;
        QString out;
        QString err;
        QString log;  // the run log in the working directory
    };

    // extra is inserted before the fixed variables, so it cannot replace the platform, sandbox,
    // runtime, home or root settings set after it.
    Result run(const QByteArray& main_qml, const QProcessEnvironment& extra = {}) {
        write_text(root_.filePath(QStringLiteral("qml/Main.qml")), main_qml);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(extra);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("VORNA_ROOT"), root_.path());

        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(cwd_.path());
        // VORNA_BINARY is a build-time path to the executable under test.
        process.start(QStringLiteral(VORNA_BINARY), {});
        Result result;
        // On timeout the process is killed and reaped before the failure is recorded, so the
        // QProcess is not destroyed while it is still running.
        if (!process.waitForFinished(TIME_LIMIT_MS)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "vorna did not finish in time";
        }
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit)
            << process.readAllStandardError().toStdString();
        result.exit_code = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());

        // Each run must leave exactly one log_*.txt under logs/ in the working directory, and its
        // text goes into Result::log.
        const QStringList logs =
            QDir(cwd_.filePath(QStringLiteral("logs"))).entryList({QStringLiteral("log_*.txt")});
        EXPECT_EQ(logs.size(), 1) << logs.join(u' ').toStdString();
        if (!logs.isEmpty()) {
            result.log = read_text(cwd_.filePath(QStringLiteral("logs/") + logs.front()));
        }
        return result;
    }

    QTemporaryDir cwd_;
    QTemporaryDir home_;
    QTemporaryDir runtime_;
    QTemporaryDir root_;
};

TEST_F(Application, StartsLogsAndQuitsWithTheEventLoopCode) {
    // The QML prints each value the program publishes to standard output through console.log, then
    // quits on a later turn of the event loop through Qt.callLater.
    const Result result = run(R"(
import QtQuick
Window {
    visible: true
    Component.onCompleted: {
        console.log("root=" + applicationDirPath)
        console.log("keyEmitter=" + (keyEmitter !== null && keyEmitter !== undefined))
        console.log("managers=" + [dataManager, plotManager, connectionManager, settingsManager,
                                   historyManager, logManager].every(m => m !== null && m !== undefined))
        console.log("samples=" + connectionManager.sampleSize + " " + settingsManager.numberOfSamples)
        console.log("last time=" + sampleTimesList[sampleTimesList.length - 1])
        Qt.callLater(Qt.quit)
    }
}
)");
    EXPECT_EQ(result.exit_code, 0) << result.out.toStdString();

    // The log's first line holds a bracketed time, INFO, a fixed title text and a timestamp with
    // six fractional digits.
    const QRegularExpression first_line(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\] \(INFO\) Ворна 1\.3 )"
                                                       R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}$)"),
                                        QRegularExpression::MultilineOption);
    EXPECT_TRUE(first_line.match(result.log).hasMatch()) << result.log.toStdString();

    EXPECT_TRUE(result.out.contains(QStringLiteral("root=") + root_.path() + u'\n'))
        << result.out.toStdString();
    EXPECT_TRUE(result.out.contains(QStringLiteral("keyEmitter=true\n")))
        << result.out.toStdString();
    // Fresh defaults: the last entry of sampleTimesList is 80, the connection's sample size is
    // 65536 and the settings' number of samples is 16.
    EXPECT_TRUE(result.out.contains(QStringLiteral("last time=80\n"))) << result.out.toStdString();
    EXPECT_TRUE(result.out.contains(QStringLiteral("managers=true\n"))) << result.out.toStdString();
    EXPECT_TRUE(result.out.contains(QStringLiteral("samples=65536 16\n")))
        << result.out.toStdString();

    // A start with an empty root writes a config.toml into it.
    EXPECT_TRUE(QFileInfo::exists(root_.filePath(QStringLiteral("config.toml"))));
}

TEST_F(Application, ExitsWithMinusOneWhenMainQmlYieldsNoWindow) {
    // An unknown import makes Main.qml fail to load; the exit code of -1 shows up as status 255.
    const Result result = run("import QtQuick\nimport NoSuchModule\nItem {}\n");
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_TRUE(result.out.contains(QStringLiteral("NoSuchModule"))) << result.out.toStdString();
    // Load failures are warnings: the run log keeps only the start-up.
    EXPECT_FALSE(result.log.contains(QStringLiteral("NoSuchModule"))) << result.log.toStdString();
}

TEST_F(Application, StartsWithDefaultsWhenSettingsFilesAreDamaged) {
    // Each of the four settings files gets the same text, which does not parse.
    const char* names[] = {"config.toml", "tachometers.toml", "history.toml", "locomotives.toml"};
    for (const char* name : names) {
        write_text(root_.filePath(QString::fromUtf8(name)), "[GLOBAL\nbroken = \n");
    }
    const Result result =
        run("import QtQuick\nWindow { Component.onCompleted: Qt.callLater(Qt.quit) }\n");
    EXPECT_EQ(result.exit_code, 0) << result.out.toStdString();
    for (const char* name : names) {
        const QString file = QString::fromUtf8(name);
        // The log must hold an ERROR line naming each file it failed to read.
        EXPECT_TRUE(result.log.contains(QStringLiteral("(ERROR) Ошибка чтения файла ") + file))
            << result.log.toStdString();
        // Exactly one copy of each damaged file is kept aside, under its name plus .damaged-*.
        EXPECT_EQ(QDir(root_.path()).entryList({file + QStringLiteral(".damaged-*")}).size(), 1);
    }
    // config.toml is rewritten from defaults, starting with the [GLOBAL] section and save_path.
    EXPECT_TRUE(
        read_text(root_.filePath(QStringLiteral("config.toml"))).startsWith("[GLOBAL]\nsave_path"));
}

// The shipped qml/Main.qml as laid out beside the executable, started by the
// real program with every manager published: its window comes up and no QML
// error or warning is printed.
TEST_F(Application, ShippedUserInterfaceLoadsWithoutWarnings) {
    // The shipped QML sits in the qml folder beside the executable, not in the sandbox root.
    const QString shipped =
        QFileInfo(QStringLiteral(VORNA_BINARY)).dir().filePath(QStringLiteral("qml/Main.qml"));
    ASSERT_TRUE(QFileInfo::exists(shipped)) << shipped.toStdString();

    // The shipped window is loaded by a Loader, so that it is destroyed with
    // the engine when the program ends.
    const QByteArray wrapper =
        "import QtQuick\n"
        "Item {\n"
        "    Loader {\n"
        "        source: \"" +
        QUrl::fromLocalFile(shipped).toString().toUtf8() +
        "\"\n"
        "        onLoaded: {\n"
        "            console.info(\"title: \" + item.title)\n"
        "            Qt.callLater(Qt.quit)\n"
        "        }\n"
        "    }\n"
        "}\n";
    // Under the leak checker: the web engine and the font and device
    // libraries keep allocations of their own until the process ends.
    const QString suppressions = cwd_.filePath(QStringLiteral("lsan.supp"));
    // These suppressions for the three libraries take effect only when the program is built with
    // the leak sanitizer, which reads LSAN_OPTIONS.
    write_text(suppressions, "leak:libQt6WebEngineCore\nleak:libfontconfig\nleak:libudev\n");
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + suppressions);
    const Result result = run(wrapper, extra);
    EXPECT_EQ(result.exit_code, 0) << result.out.toStdString() << result.err.toStdString();
    // The shipped window must have loaded and report the program's title text.
    EXPECT_TRUE(result.out.contains(QStringLiteral("title: Ворна 1.3")))
        << result.out.toStdString();
    // QML messages name the file they come from.
    EXPECT_FALSE(result.out.contains(QStringLiteral(".qml:"))) << result.out.toStdString();
}

}  // namespace

// Help, wrong command lines, and info on what is not a measurement file.

#include "clitestsupport.h"

#include <QFile>

#include <ostream>

namespace vorna::cli::test {
namespace {

// Checks that the command line answers help and wrong invocations with the right text and exit
// code, and creates neither settings nor a run log. Each Help row expects code 0 and a snippet on
// standard output. Each Wrong row expects code 2, an empty standard output and a snippet on
// standard error. The Info test gives the info command a text file with an .h5 name and a path
// that does not exist, and expects code 1 with the read failure on standard error.
struct Invocation {
    const char* name;
    QStringList args;
    int exit_code;
    const char* out;  // expected in standard output (help), or nullptr
    const char* err;  // expected in standard error, or nullptr
};

// Lets googletest print a row by its name instead of its raw bytes.
void PrintTo(const Invocation& c, std::ostream* out) {
    *out << c.name;
}

class CommandLine : public CliTest, public testing::WithParamInterface<Invocation> {};

TEST_P(CommandLine, AnswersWithTheExpectedTextAndCodeWithoutStartingTheEngine) {
    const Invocation& c = GetParam();

    const CliRun result = run(c.args, false);

    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, c.exit_code);
    if (c.out != nullptr) {
        EXPECT_TRUE(result.out.contains(QString::fromUtf8(c.out))) << result.out.toStdString();
    } else {
        // A null out means nothing at all may reach standard output; this is how the Wrong rows
        // keep errors off it.
        EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
    }
    if (c.err != nullptr) {
        EXPECT_TRUE(result.err.contains(QString::fromUtf8(c.err))) << result.err.toStdString();
    }
    // Neither settings nor a run log were made.
    EXPECT_FALSE(QFile::exists(path("root/config.toml")));
    EXPECT_FALSE(QDir(path("work/logs")).exists());
}

// A global option in its "=" form, placed before the command, so CheckHelp checks that command
// help is still given after a global option.
const QString ROOT = QStringLiteral("--root=.");

// Covers both --help and -h, for the overall help and for each command's own. Row names become
// test names through the lambda, so each must be unique within the instantiation.
INSTANTIATE_TEST_SUITE_P(
    Help, CommandLine,
    testing::Values(
        Invocation{"Help", {QStringLiteral("--help")}, 0, "Команды:", nullptr},
        Invocation{"CheckHelp",
                   {ROOT, QStringLiteral("check"), QStringLiteral("--help")},
                   0,
                   "vorna-cli [--root ПАПКА] check",
                   nullptr},
        Invocation{"CollectHelp",
                   {QStringLiteral("collect"), QStringLiteral("-h")},
                   0,
                   "--train-type T",
                   nullptr},
        Invocation{"TachometersHelp",
                   {QStringLiteral("tachometers"), QStringLiteral("--help")},
                   0,
                   "--seconds S",
                   nullptr},
        Invocation{
            "InfoHelp", {QStringLiteral("info"), QStringLiteral("--help")}, 0, "ФАЙЛ.h5", nullptr},
        Invocation{"AnalyzeHelp",
                   {QStringLiteral("analyze"), QStringLiteral("--help")},
                   0,
                   "--spectrum КАНАЛ",
                   nullptr}),
    [](const testing::TestParamInfo<Invocation>& info) { return std::string(info.param.name); });

// Each row is a distinct parse failure: no command, an unknown command, an unknown global option,
// --root or --seconds without a value, an extra argument, a zero duration, info or analyze without
// a file, and an unknown analyze option. Only the snippet on standard error tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Wrong, CommandLine,
    testing::Values(
        Invocation{"NoCommand", {}, 2, nullptr, "Не указана команда"},
        Invocation{"UnknownCommand",
                   {QStringLiteral("calibrate")},
                   2,
                   nullptr,
                   "Неизвестная команда: calibrate"},
        Invocation{"UnknownGlobalOption",
                   {QStringLiteral("--verbose"), QStringLiteral("check")},
                   2,
                   nullptr,
                   "Неизвестный параметр: --verbose"},
        Invocation{"RootWithoutValue", {QStringLiteral("--root")}, 2, nullptr, "--root"},
        Invocation{"ExtraArgument",
                   {QStringLiteral("check"), QStringLiteral("now")},
                   2,
                   nullptr,
                   "Лишний аргумент: now"},
        Invocation{"SecondsMissing", {QStringLiteral("tachometers")}, 2, nullptr, "--seconds"},
        Invocation{
            "SecondsZero",
            {QStringLiteral("tachometers"), QStringLiteral("--seconds"), QStringLiteral("0")},
            2,
            nullptr,
            "Длительность"},
        Invocation{"SecondsWithoutValue",
                   {QStringLiteral("tachometers"), QStringLiteral("--seconds")},
                   2,
                   nullptr,
                   "--seconds"},
        Invocation{"InfoWithoutFile", {QStringLiteral("info")}, 2, nullptr, "Не указан файл"},
        Invocation{"AnalyzeWithoutFile", {QStringLiteral("analyze")}, 2, nullptr, "Не указан файл"},
        Invocation{"AnalyzeUnknownOption",
                   {QStringLiteral("analyze"), QStringLiteral("f.h5"), QStringLiteral("--levels")},
                   2,
                   nullptr,
                   "Неизвестный параметр: --levels"}),
    [](const testing::TestParamInfo<Invocation>& info) { return std::string(info.param.name); });

class Info : public CliTest {};

TEST_F(Info, WhatIsNotAMeasurementFileIsAFailureOnStandardError) {
    QFile text(path("work/notes.h5"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // Text that is not HDF5, saved under an .h5 name, so the name alone does not make the file
    // readable.
    text.write("not an HDF5 file\n");
    text.close();

    // A file that is not HDF5 and a missing file fail alike: code 1, nothing on standard output,
    // and the same message followed by the path as given.
    for (const QString& file : {path("work/notes.h5"), path("work/missing.h5")}) {
        const CliRun result = run({QStringLiteral("info"), file}, false);

        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exit_code, 1) << file.toStdString();
        EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
        EXPECT_TRUE(result.err.contains(QStringLiteral("Не удалось прочитать файл ") + file));
    }
}

}  // namespace
}  // namespace vorna::cli::test

/*
 * Times the depot's ingest of real files against analysing the same files alone. measure_ingest
 * writes demo files with vorna-demo-history and reads every .h5 once to warm the cache. Then, each
 * round, it times in-process analysis, in-process hashing, one vorna-cli analyze per file, and
 * vorna-cli ingest with one and two jobs, each into a fresh catalogue. run starts each program
 * through QProcess under a time limit, and summary_of reads an ingest's JSON summary. The first
 * failure stops the measurement and returns the figures so far with the problem added.
 */
#include "depot/depotingest.h"

#include <vorna/analysis/fileanalysis.h>
#include <vorna/store/filehash.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <chrono>

namespace vorna::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// No program of the bench may hang it: each gets this long.
constexpr int PROGRAM_LIMIT_MS = 600'000;

// For an even count this takes the upper middle: {1, 2, 3, 4} gives 3. An empty list gives 0. Only
// the copy is sorted.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ok is set only for a normal exit with code 0; otherwise `why` says what happened.
struct Run {
    bool ok = false;
    double seconds = 0.0;
    QByteArray out;
    QString why;
};

Run run(const fs::path& program, const QStringList& args) {
    QProcess process;
    process.setProgram(QString::fromStdString(program.string()));
    process.setArguments(args);
    const auto start = Clock::now();
    process.start();
    Run result;
    // A program that does not start within 30 s returns with ok false and Qt's error text.
    if (!process.waitForStarted(30'000)) {
        result.why = process.errorString();
        return result;
    }
    if (!process.waitForFinished(PROGRAM_LIMIT_MS)) {
        // After the kill the process is waited for again before returning; seconds stays 0.
        process.kill();
        process.waitForFinished();
        result.why = QStringLiteral("no end within %1 s").arg(PROGRAM_LIMIT_MS / 1000);
        return result;
    }
    // These seconds include the program's start-up and exit, unlike the summary's own figure.
    result.seconds = seconds_since(start);
    result.out = process.readAllStandardOutput();
    // A crash counts as a failure even if its exit code reads 0.
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!result.ok) {
        result.why = QStringLiteral("exit code %1: %2")
                         .arg(process.exitCode())
                         .arg(QString::fromUtf8(process.readAllStandardError()).trimmed());
    }
    return result;
}

// An ingest run's summary line.
QJsonObject summary_of(const QByteArray& out) {
    // trimmed() drops the trailing newline that would otherwise leave an empty last line. A last
    // line that is not a JSON object gives an empty object, so the values read below fall back to
    // their defaults.
    const QList<QByteArray> lines = out.trimmed().split('\n');
    return QJsonDocument::fromJson(lines.back()).object();
}

}  // namespace

IngestFigures measure_ingest(const IngestSetup& setup) {
    IngestFigures figures;
    const fs::path cli = setup.bin / "vorna-cli";
    const QString root = QString::fromStdString(setup.root.string());
    const QString folder = QString::fromStdString(setup.folder.string());
    const Run written = run(
        setup.bin / "vorna-demo-history",
        {folder, QStringLiteral("--power"), QStringLiteral("16"), QStringLiteral("--locomotives"),
         QStringLiteral("2"), QStringLiteral("--collections"), QString::number(setup.files / 2)});
    if (!written.ok) {
        figures.problems.push_back(QStringLiteral("vorna-demo-history: ") + written.why);
        return figures;
    }
    // The file count is whatever is found on disk after writing, not setup.files.
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(setup.folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".h5") {
            files.push_back(entry.path());
        }
    }
    // Sorting keeps the files in the same order in every round and every kind.
    std::sort(files.begin(), files.end());
    figures.files = static_cast<int>(files.size());
    // The page cache holds every file for every kind alike.
    for (const fs::path& file : files) {
        analysis::analyze_file(file, setup.settings);
    }

    std::vector<double> analysis;
    std::vector<double> analyze_cli;
    // Index 0 holds the runs with one job, index 1 those with two.
    std::vector<double> ingest[2];
    std::vector<double> own[2];
    std::vector<double> hashing;
    for (int round = 0; round < setup.rounds; ++round) {
        auto start = Clock::now();
        for (const fs::path& file : files) {
            analysis::analyze_file(file, setup.settings);
        }
        analysis.push_back(seconds_since(start));

        start = Clock::now();
        for (const fs::path& file : files) {
            store::file_sha256(file);
        }
        hashing.push_back(seconds_since(start));

        start = Clock::now();
        for (const fs::path& file : files) {
            // One process per file, so the program's start-up is paid once per file.
            const Run one = run(cli, {QStringLiteral("--root"), root, QStringLiteral("analyze"),
                                      QString::fromStdString(file.string())});
            if (!one.ok) {
                figures.problems.push_back(QStringLiteral("vorna-cli analyze: ") + one.why);
                return figures;
            }
        }
        analyze_cli.push_back(seconds_since(start));

        // Each run starts from an empty catalogue: every file is read,
        // analysed and written.
        for (int jobs = 1; jobs <= 2; ++jobs) {
            // The name differs for each round and job count, e.g. ingest_r0_j2, so no two runs
            // share a catalogue.
            const QString uri =
                setup.new_catalogue(QStringLiteral("ingest_r%1_j%2").arg(round).arg(jobs));
            const Run one =
                run(cli, {QStringLiteral("--root"), root, QStringLiteral("--catalog"), uri,
                          QStringLiteral("ingest"), folder, QStringLiteral("--settle"),
                          QStringLiteral("0"), QStringLiteral("--jobs"), QString::number(jobs)});
            if (!one.ok) {
                figures.problems.push_back(QStringLiteral("vorna-cli ingest: ") + one.why);
                return figures;
            }
            const QJsonObject summary = summary_of(one.out);
            ingest[jobs - 1].push_back(one.seconds);
            // A missing "seconds" reads as 0. A missing "added" reads as -1, which can never equal
            // the file count, so it shows up as a problem below. Only the last round's counts are
            // kept.
            own[jobs - 1].push_back(summary.value(QStringLiteral("seconds")).toDouble());
            (jobs == 1 ? figures.added_1 : figures.added_2) =
                summary.value(QStringLiteral("added")).toInt(-1);
        }
    }
    figures.analysis = median(analysis);
    figures.analyze_cli = median(analyze_cli);
    figures.ingest_1 = median(ingest[0]);
    figures.ingest_2 = median(ingest[1]);
    figures.own_1 = median(own[0]);
    figures.own_2 = median(own[1]);
    figures.hashing = median(hashing);
    // Each job count is checked against the files found. The message shows the count added, -1
    // when the summary lacked it.
    for (const int added : {figures.added_1, figures.added_2}) {
        if (added != figures.files) {
            figures.problems.push_back(
                QStringLiteral("an ingest run added %1 of %2 files").arg(added).arg(figures.files));
        }
    }
    return figures;
}

}  // namespace vorna::bench

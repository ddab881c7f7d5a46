// vorna-cli ingest over folders filled the way rsync and Syncthing fill them,
// with files the project's writer made: which files are taken and when, what
// is passed over without a word, and a catalogue server that goes away or is
// killed under the ingester's feet.

#include "clitestsupport.h"
#include "pgcluster.h"
#include "sinecollection.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include <unistd.h>

namespace vorna::cli::test {
namespace {

using Clock = std::chrono::steady_clock;

const std::string ADDED = "added";
const std::string KNOWN = "known";
const std::string DAMAGED = "damaged";
const std::string SKIPPED = "skipped";

// What an ingest printed: one line per file, then the summary.
struct Ingested {
    QList<QJsonObject> files;
    std::optional<QJsonObject> summary;
    bool well_formed = true;  // every line JSON, the summary last

    explicit Ingested(const QString& out) {
        for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
            const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
            if (!document.isObject() || summary) {
                well_formed = false;
                continue;
            }
            if (document.object().value(QStringLiteral("summary")).toBool()) {
                summary = document.object();
            } else {
                files.append(document.object());
            }
        }
    }

    // The outcomes printed for `path`, in order, space-separated.
    std::string outcomes(const QString& path) const {
        QStringList out;
        for (const QJsonObject& file : files) {
            if (file.value(QStringLiteral("path")).toString() == path) {
                out.append(file.value(QStringLiteral("outcome")).toString());
            }
        }
        return out.join(u' ').toStdString();
    }
    int count(const std::string& outcome) const {
        return static_cast<int>(
            std::count_if(files.begin(), files.end(), [&](const QJsonObject& f) {
                return f.value(QStringLiteral("outcome")).toString().toStdString() == outcome;
            }));
    }
    int total(const QString& name) const { return summary ? summary->value(name).toInt(-1) : -1; }
    QString sha256(const QString& path) const {
        for (const QJsonObject& file : files) {
            if (file.value(QStringLiteral("path")).toString() == path) {
                return file.value(QStringLiteral("sha256")).toString();
            }
        }
        return {};
    }
};

// vorna-cli running in the background, its output gathered as it comes.
struct Running {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QByteArray out;

    QString text() const { return QString::fromUtf8(out); }

    // Reads until `done` holds for the output so far; false at the deadline
    // or when the process ended without it.
    bool read_until(const std::function<bool(const Ingested&)>& done,
                    std::chrono::milliseconds within = 60s) {
        const auto deadline = Clock::now() + within;
        for (;;) {
            out += process->readAllStandardOutput();
            if (done(Ingested(text()))) {
                return true;
            }
            if (Clock::now() >= deadline || process->state() == QProcess::NotRunning) {
                return false;
            }
            process->waitForReadyRead(100);
        }
    }

    // Sends `signal` and waits for the end (bounded); the exit code, or -1.
    int end_with(int signal, std::chrono::milliseconds within = 60s) {
        ::kill(static_cast<pid_t>(process->processId()), signal);
        if (!process->waitForFinished(static_cast<int>(within.count()))) {
            process->kill();
            process->waitForFinished();
            return -1;
        }
        out += process->readAllStandardOutput();
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    }
};

// Polls `condition` until it holds or `within` passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds within = 30s) {
    const auto deadline = Clock::now() + within;
    while (!condition()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class Ingest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        write_config(std::nullopt, std::nullopt);
        ASSERT_TRUE(QDir().mkpath(path("in")));
    }

    QString in(const QString& relative = {}) const {
        return relative.isEmpty() ? path("in") : path(QStringLiteral("in/") + relative);
    }

    // A sound one-board collection at `file` (folders made), of 2^power
    // samples per channel, different bytes for each `index`, dated
    // `days_apart` days after the one before; its last change an hour ago
    // (settled) unless `fresh`.
    static void write_collection(const QString& file, int index, int power = 12, bool fresh = false,
                                 int days_apart = 1) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        const std::int64_t samples = std::int64_t{1} << power;
        const QDateTime time(QDate(2026, 1, 5).addDays(index * days_apart), QTime(10, 0));
        write_sine_collection(
            std::filesystem::path(file.toStdString()),
            {time, QStringLiteral("ТЭ10М"), QStringLiteral("0042"), 100000.0 + 500.0 * index,
             QStringLiteral("Холостой ход"), 0.0, samples,
             [index](int channel) { return 1.0 + 0.1 * index + 0.01 * channel; }});
        if (!fresh) {
            settle(file);
        }
    }

    // As if the file had last changed an hour ago.
    static void settle(const QString& file) {
        std::filesystem::last_write_time(std::filesystem::path(file.toStdString()),
                                         std::filesystem::file_time_type::clock::now() - 1h);
    }

    static void copy(const QString& from, const QString& to) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(to).absolutePath()));
        std::filesystem::copy_file(from.toStdString(), to.toStdString());
        settle(to);
    }

    // One ingest pass over in/ (more arguments after the folder), after the
    // global `before` arguments (--catalog).
    CliRun ingest(const QStringList& extra = {}, const QStringList& before = {}) const {
        return run(QStringList(before) << QStringLiteral("ingest") << in() << extra);
    }

    // An ingest pass that must go through: its output.
    Ingested pass(const QStringList& extra = {}, const QStringList& before = {}) const {
        const CliRun result = ingest(extra, before);
        EXPECT_TRUE(result.finished);
        EXPECT_EQ(result.exit_code, 0) << result.err.toStdString();
        const Ingested ingested(result.out);
        EXPECT_TRUE(ingested.well_formed && ingested.summary) << result.out.toStdString();
        return ingested;
    }

    // vorna-cli with `args` after --root, as run() has it, left running.
    Running start(const QStringList& args) const {
        Running running;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), path("home"));
        environment.remove(QStringLiteral("VORNA_ROOT"));
        running.process->setProcessEnvironment(environment);
        running.process->setWorkingDirectory(path("work"));
        running.process->start(QStringLiteral(VORNA_CLI),
                               QStringList{QStringLiteral("--root"), path("root")} << args);
        EXPECT_TRUE(running.process->waitForStarted());
        return running;
    }

    // The run logs of the commands so far, one after another.
    QString run_logs() const {
        QString text;
        QDirIterator it(path("work/logs"), {QStringLiteral("*.txt")}, QDir::Files);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) {
                text += QString::fromUtf8(file.readAll());
            }
        }
        return text;
    }
};

TEST_F(Ingest, OnlyFinishedMeasurementFilesAreLookedAtInTheWholeTree) {
    write_collection(in(QStringLiteral("0042/a.h5")), 1);
    write_collection(in(QStringLiteral("0043/2026/01/b.h5")), 2);
    // What the sync tools leave while they work, and what they make of a
    // conflict: never a line, never a record.
    const QString source = in(QStringLiteral("0042/a.h5"));
    for (const char* name : {
             ".hidden/c.h5",                                    // a hidden folder
             "0042/.~tmp~/c.h5",                                // rsync --delay-updates
             "0042/.rsync-partial/c.h5",                        // rsync --partial-dir
             "0042/.c.h5.Xa81Qz",                               // rsync's temporary name
             "0042/.syncthing.c.h5.tmp",                        // Syncthing's temporary name
             "0042/~syncthing~c.h5.tmp",                        // the same, Windows style
             "0042/c.h5.tmp",                                   // any *.tmp
             "0042/c.sync-conflict-20260101-120000-ABCDEF.h5",  // Syncthing's conflict copy
             "0042/.c.h5",                                      // a hidden file
             "0042/c.H5",                                       // not *.h5
         }) {
        SCOPED_TRACE(name);
        copy(source, in(QString::fromUtf8(name)));
    }
    const Ingested first = pass();
    ASSERT_EQ(first.files.size(), 2) << first.files.size();
    EXPECT_EQ(first.outcomes(in(QStringLiteral("0042/a.h5"))), ADDED);
    EXPECT_EQ(first.outcomes(in(QStringLiteral("0043/2026/01/b.h5"))), ADDED);
    for (const QJsonObject& file : first.files) {
        EXPECT_TRUE(file.value(QStringLiteral("reason")).isNull());
        EXPECT_EQ(file.value(QStringLiteral("sha256")).toString().size(), 64);
    }
    EXPECT_EQ(first.total(QStringLiteral("added")), 2);
    EXPECT_EQ(first.total(QStringLiteral("skipped")), 0);

    // Every file is known the second time, by the same bytes.
    const Ingested second = pass();
    EXPECT_EQ(second.count(KNOWN), 2);
    EXPECT_EQ(second.files.size(), 2);
    EXPECT_EQ(second.total(QStringLiteral("added")), 0);
    EXPECT_EQ(second.total(QStringLiteral("known")), 2);
    EXPECT_EQ(second.sha256(source), first.sha256(source));
}

TEST_F(Ingest, AFileIsTakenOnlyOnceItHasSettled) {
    const QString file = in(QStringLiteral("0042/a.h5"));
    write_collection(file, 1, 12, true);
    const Ingested fresh = pass();
    ASSERT_EQ(fresh.files.size(), 1);
    EXPECT_EQ(fresh.outcomes(file), SKIPPED);
    const QJsonObject line = fresh.files.front();
    EXPECT_TRUE(line.value(QStringLiteral("sha256")).isNull());
    EXPECT_FALSE(line.value(QStringLiteral("reason")).toString().isEmpty());
    EXPECT_EQ(fresh.total(QStringLiteral("skipped")), 1);

    // No wait at all: a fresh file is taken.
    EXPECT_EQ(pass({QStringLiteral("--settle"), QStringLiteral("0")}).outcomes(file), ADDED);
    settle(file);
    EXPECT_EQ(pass().outcomes(file), KNOWN);
}

TEST_F(Ingest, AFileThatGrowsWhileItIsReadIsNotTaken) {
    // A copier that writes in place: the file grows all the time, its
    // modification time always new. Large enough that reading it takes a
    // while, so that it grows under the reader.
    const QString file = in(QStringLiteral("0042/growing.h5"));
    ASSERT_TRUE(QDir().mkpath(in(QStringLiteral("0042"))));
    {
        std::ofstream out(file.toStdString(), std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (int k = 0; k < 64; ++k) {
            out << block;
        }
    }
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::ofstream out(file.toStdString(), std::ios::binary | std::ios::app);
        const std::string block(4096, 'y');
        while (!done) {
            out << block << std::flush;
            std::this_thread::sleep_for(2ms);
        }
    });
    const Ingested unsettled = pass();
    const Ingested unchecked = pass({QStringLiteral("--settle"), QStringLiteral("0")});
    done = true;
    writer.join();
    EXPECT_EQ(unsettled.outcomes(file), SKIPPED);
    EXPECT_EQ(unchecked.outcomes(file), SKIPPED);
    EXPECT_EQ(unchecked.total(QStringLiteral("added")) + unchecked.total(QStringLiteral("damaged")),
              0);
}

TEST_F(Ingest, ADamagedFileIsRecordedWithItsReasonAndThenKnown) {
    const QString sound = in(QStringLiteral("0042/sound.h5"));
    const QString cut = in(QStringLiteral("0042/cut.h5"));
    write_collection(sound, 1);
    copy(sound, cut);
    std::filesystem::resize_file(cut.toStdString(), QFileInfo(sound).size() / 2);
    settle(cut);

    const Ingested first = pass({QStringLiteral("--jobs"), QStringLiteral("2")});
    EXPECT_EQ(first.outcomes(sound), ADDED);
    ASSERT_EQ(first.outcomes(cut), DAMAGED);
    for (const QJsonObject& line : first.files) {
        if (line.value(QStringLiteral("path")).toString() == cut) {
            EXPECT_FALSE(line.value(QStringLiteral("reason")).toString().isEmpty());
            EXPECT_EQ(line.value(QStringLiteral("sha256")).toString().size(), 64);
        }
    }
    EXPECT_EQ(first.total(QStringLiteral("damaged")), 1);

    const Ingested second = pass();
    EXPECT_EQ(second.outcomes(cut), KNOWN);
    EXPECT_EQ(second.outcomes(sound), KNOWN);
}

TEST_F(Ingest, WatchingTakesNewFilesAsTheyArriveAndSettle) {
    Running watching = start({QStringLiteral("ingest"), in(), QStringLiteral("--watch"),
                              QStringLiteral("--settle"), QStringLiteral("2")});
    ASSERT_TRUE(QDir().mkpath(path("staging")));

    // A sync tool's last step: a finished file renamed into place, with the
    // sender's old modification time.
    const QString renamed = in(QStringLiteral("0042/a.h5"));
    write_collection(path("staging/a.h5"), 1);
    ASSERT_TRUE(QDir().mkpath(in(QStringLiteral("0042"))));
    ASSERT_TRUE(QFile::rename(path("staging/a.h5"), renamed));
    EXPECT_TRUE(watching.read_until(
        [&](const Ingested& so_far) { return so_far.outcomes(renamed) == ADDED; }, 20s))
        << watching.text().toStdString();

    // A file just made waits until it has settled, with no other event and
    // sooner than the next listing of the whole tree.
    const QString fresh = in(QStringLiteral("0042/b.h5"));
    write_collection(path("staging/b.h5"), 2, 12, true);
    ASSERT_TRUE(QFile::rename(path("staging/b.h5"), fresh));
    EXPECT_TRUE(watching.read_until(
        [&](const Ingested& so_far) { return so_far.outcomes(fresh).ends_with(ADDED); }, 8s))
        << watching.text().toStdString();
    EXPECT_EQ(Ingested(watching.text()).outcomes(fresh), SKIPPED + " " + ADDED);

    // A new locomotive's folder is watched too.
    const QString nested = in(QStringLiteral("0043/c.h5"));
    write_collection(path("staging/c.h5"), 3);
    ASSERT_TRUE(QDir().mkpath(in(QStringLiteral("0043"))));
    ASSERT_TRUE(QFile::rename(path("staging/c.h5"), nested));
    EXPECT_TRUE(watching.read_until(
        [&](const Ingested& so_far) { return so_far.outcomes(nested) == ADDED; }, 20s))
        << watching.text().toStdString();

    EXPECT_EQ(watching.end_with(SIGTERM), 0);
    const Ingested all(watching.text());
    EXPECT_TRUE(all.well_formed) << watching.text().toStdString();
    ASSERT_TRUE(all.summary) << watching.text().toStdString();
    EXPECT_EQ(all.total(QStringLiteral("added")), 3);
    EXPECT_EQ(all.files.size(), 4);
}

// rsync as a locomotive's upload runs it: unfinished files in hidden names and
// folders until the end, then renamed into place.
class IngestRsync : public Ingest {
protected:
    static constexpr int FILES = 4;

    void SetUp() override {
        Ingest::SetUp();
        // About 1 MiB each: at 1000 KiB/s the copy lasts a few seconds.
        for (int k = 0; k < FILES; ++k) {
            write_collection(path(QStringLiteral("loco/%1.h5").arg(k)), k, 15);
        }
    }

    // rsync from loco/ into in/0042/, in a process group of its own so that
    // every process of it can be killed at once.
    std::unique_ptr<QProcess> rsync(const QStringList& extra = {}) const {
        auto process = std::make_unique<QProcess>();
        process->setChildProcessModifier([] { ::setpgid(0, 0); });
        process->start(
            QStringLiteral("rsync"),
            QStringList{QStringLiteral("-a"), QStringLiteral("--partial-dir=.rsync-partial"),
                        QStringLiteral("--delay-updates")}
                << extra << path("loco") + u'/' << in(QStringLiteral("0042")) + u'/');
        EXPECT_TRUE(process->waitForStarted()) << process->errorString().toStdString();
        return process;
    }

    // Bytes under in/, hidden files included.
    qint64 bytes_arrived() const {
        qint64 total = 0;
        QDirIterator it(in(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            total += it.fileInfo().size();
        }
        return total;
    }
};

TEST_F(IngestRsync, AnInterruptedCopyLeavesNothingAndTheFinishedOneIsTakenOnce) {
    {
        // Killed with one file whole in the holding folder and the next on
        // its way.
        const qint64 one = QFileInfo(path(QStringLiteral("loco/0.h5"))).size();
        const auto copying = rsync({QStringLiteral("--bwlimit=1000")});
        ASSERT_TRUE(eventually([&] { return bytes_arrived() > one + one / 2; }))
            << "rsync copied " << bytes_arrived() << " bytes";
        ::kill(-static_cast<pid_t>(copying->processId()), SIGKILL);
        ASSERT_TRUE(copying->waitForFinished(30000));
    }
    const Ingested interrupted = pass({QStringLiteral("--settle"), QStringLiteral("0")});
    EXPECT_TRUE(interrupted.files.isEmpty()) << interrupted.files.size();
    EXPECT_EQ(interrupted.total(QStringLiteral("added")), 0);

    {
        const auto completing = rsync();
        ASSERT_TRUE(completing->waitForFinished(60000));
        ASSERT_EQ(completing->exitCode(), 0) << completing->readAllStandardError().toStdString();
    }
    const Ingested finished = pass();
    EXPECT_EQ(finished.files.size(), FILES);
    for (int k = 0; k < FILES; ++k) {
        EXPECT_EQ(finished.outcomes(in(QStringLiteral("0042/%1.h5").arg(k))), ADDED) << k;
    }
    const Ingested again = pass();
    EXPECT_EQ(again.total(QStringLiteral("added")), 0);
    EXPECT_EQ(again.total(QStringLiteral("known")), FILES);
}

// A depot's catalogue on a PostgreSQL server of the test's own.
class IngestOnServer : public Ingest {
protected:
    void SetUp() override {
        Ingest::SetUp();
        try {
            cluster_ = std::make_unique<vorna::test::PgCluster>();
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
        const CliRun init = run({QStringLiteral("--catalog"), uri(), QStringLiteral("catalog"),
                                 QStringLiteral("--init")});
        ASSERT_EQ(init.exit_code, 0) << init.err.toStdString();
    }

    QString uri() const { return cluster_->uri(); }
    QStringList on_server() const { return {QStringLiteral("--catalog"), uri()}; }
    int rows(const QString& table) const {
        return cluster_->psql(QStringLiteral("SELECT count(*) FROM %1").arg(table)).toInt();
    }

    // Collections whose rows are not whole: a collection without its record,
    // its path or its eight channels.
    int partial_collections() const {
        return cluster_
            ->psql(QStringLiteral(
                "SELECT count(*) FROM collection_keys k WHERE"
                " (SELECT count(*) FROM collections c WHERE c.id = k.id) <> 1"
                " OR NOT EXISTS (SELECT 1 FROM paths p WHERE p.collection_id = k.id)"
                " OR (SELECT count(*) FROM channels h WHERE h.collection_id = k.id) <> 8"))
            .toInt();
    }

    std::unique_ptr<vorna::test::PgCluster> cluster_;
};

TEST_F(IngestOnServer, TheSameBytesInTwoFoldersAreOneCollection) {
    // The two copies first in the listing: two workers take them at once.
    const QString first = in(QStringLiteral("0042/a.h5"));
    const QString copied = in(QStringLiteral("0043/a.h5"));
    write_collection(first, 1);
    copy(first, copied);
    write_collection(in(QStringLiteral("0044/b.h5")), 2);

    const Ingested ingested = pass({QStringLiteral("--jobs"), QStringLiteral("2")}, on_server());
    EXPECT_EQ(ingested.count(ADDED), 2);
    EXPECT_EQ(ingested.count(KNOWN), 1);
    EXPECT_TRUE(ingested.outcomes(first) == KNOWN || ingested.outcomes(copied) == KNOWN);
    EXPECT_EQ(ingested.sha256(first), ingested.sha256(copied));
    EXPECT_EQ(rows(QStringLiteral("collection_keys")), 2);
    EXPECT_EQ(rows(QStringLiteral("collections")), 2);
    EXPECT_EQ(rows(QStringLiteral("paths")), 3);

    const Ingested again = pass({}, on_server());
    EXPECT_EQ(again.count(KNOWN), 3);
    EXPECT_EQ(rows(QStringLiteral("collection_keys")), 2);
    EXPECT_EQ(rows(QStringLiteral("paths")), 3);
    EXPECT_EQ(partial_collections(), 0);
}

TEST_F(IngestOnServer, WorkersWritingNewMonthsAtOnceAllGetThrough) {
    // Two collections a month: one worker makes a month's partitions while
    // another writes into the month before.
    constexpr int FILES = 48;
    for (int k = 0; k < FILES; ++k) {
        write_collection(in(QStringLiteral("0042/%1.h5").arg(k, 2, 10, QLatin1Char('0'))), k, 8,
                         false, 15);
    }
    const Ingested ingested = pass({QStringLiteral("--jobs"), QStringLiteral("4")}, on_server());
    EXPECT_EQ(ingested.count(ADDED), FILES);
    EXPECT_EQ(rows(QStringLiteral("collections")), FILES);
    EXPECT_EQ(partial_collections(), 0);
}

TEST_F(IngestOnServer, ARefusedPasswordOrAnUnknownDatabaseEndsAtOnce) {
    const QString secret = QStringLiteral("Qv7-secret-9021");
    const QString wrong = QStringLiteral("Wx4-wrong-5530");
    cluster_->psql(QStringLiteral("CREATE ROLE ingest_pw LOGIN PASSWORD '%1'").arg(secret));
    write_collection(in(QStringLiteral("0042/a.h5")), 1);
    struct Case {
        const char* name;
        QString uri;
        const char* reason;
    };
    const Case cases[] = {
        {"wrong password",
         cluster_->uri(QStringLiteral("ingest_pw"), QStringLiteral("vorna"), wrong),
         "password authentication failed"},
        {"unknown database", cluster_->uri(QStringLiteral("postgres"), QStringLiteral("nowhere")),
         "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Even while watching: waiting mends none of these.
        const auto started = Clock::now();
        const CliRun result = run({QStringLiteral("--catalog"), c.uri, QStringLiteral("ingest"),
                                   in(), QStringLiteral("--watch")},
                                  true, 30s);
        ASSERT_TRUE(result.finished);
        EXPECT_LT(Clock::now() - started, 20s);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(result.err.startsWith(QStringLiteral("Каталог недоступен: ")))
            << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(QLatin1String(c.reason))) << result.err.toStdString();
        EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
    }
    EXPECT_FALSE(run_logs().contains(wrong));
    EXPECT_FALSE(run_logs().contains(secret));
    EXPECT_EQ(rows(QStringLiteral("collection_keys")), 0);
}

TEST_F(IngestOnServer, AServerThatIsDownOrGoesAwayIsWaitedForAndNothingIsLost) {
    constexpr int BATCH = 3;
    ASSERT_TRUE(QDir().mkpath(path("staging")));
    ASSERT_TRUE(QDir().mkpath(in(QStringLiteral("0042"))));
    const auto arrive = [&](int from) {
        for (int k = from; k < from + BATCH; ++k) {
            const QString name = QStringLiteral("%1.h5").arg(k);
            write_collection(path(QStringLiteral("staging/") + name), k);
            ASSERT_TRUE(QFile::rename(path(QStringLiteral("staging/") + name),
                                      in(QStringLiteral("0042/") + name)));
        }
    };
    const auto retries = [&] { return run_logs().count(QStringLiteral("повтор через")); };
    const auto taken = [](int files) {
        return [files](const Ingested& so_far) {
            return so_far.count(ADDED) + so_far.count(KNOWN) >= files;
        };
    };

    // Not up yet when the watch starts.
    cluster_->stop();
    arrive(0);
    Running watching = start(QStringList(on_server())
                             << QStringLiteral("ingest") << in() << QStringLiteral("--watch")
                             << QStringLiteral("--settle") << QStringLiteral("0")
                             << QStringLiteral("--jobs") << QStringLiteral("2"));
    ASSERT_TRUE(eventually([&] { return retries() >= 1; })) << run_logs().toStdString();
    cluster_->start();
    ASSERT_TRUE(watching.read_until(taken(BATCH))) << watching.text().toStdString();

    // Gone in the middle of the work: the connections the workers hold die.
    cluster_->stop();
    const int before = retries();
    arrive(BATCH);
    ASSERT_TRUE(eventually([&] { return retries() > before; })) << run_logs().toStdString();
    cluster_->start();
    ASSERT_TRUE(watching.read_until(taken(2 * BATCH))) << watching.text().toStdString();

    EXPECT_EQ(watching.end_with(SIGTERM), 0);
    const Ingested all(watching.text());
    EXPECT_EQ(all.count(ADDED), 2 * BATCH) << watching.text().toStdString();
    EXPECT_EQ(rows(QStringLiteral("collection_keys")), 2 * BATCH);
    EXPECT_EQ(rows(QStringLiteral("paths")), 2 * BATCH);
    EXPECT_EQ(partial_collections(), 0);
    EXPECT_TRUE(run_logs().contains(QStringLiteral("Каталог снова доступен")));
}

TEST_F(IngestOnServer, AnIngesterKilledInTheMiddleLeavesNoPartialRows) {
    constexpr int FILES = 24;
    for (int k = 0; k < FILES; ++k) {
        write_collection(in(QStringLiteral("0042/%1.h5").arg(k)), k, 14);
    }
    Running ingesting =
        start(QStringList(on_server()) << QStringLiteral("ingest") << in()
                                       << QStringLiteral("--jobs") << QStringLiteral("2"));
    ASSERT_TRUE(ingesting.read_until([](const Ingested& so_far) {
        return so_far.count(ADDED) > 0;
    })) << ingesting.text().toStdString();
    EXPECT_EQ(ingesting.end_with(SIGKILL), -1);
    const int written = rows(QStringLiteral("collection_keys"));
    EXPECT_LT(written, FILES) << "the ingester was done before it was killed";
    EXPECT_EQ(partial_collections(), 0);

    const Ingested rest = pass({}, on_server());
    EXPECT_EQ(rest.count(ADDED) + rest.count(KNOWN), FILES);
    EXPECT_EQ(rows(QStringLiteral("collection_keys")), FILES);
    EXPECT_EQ(rows(QStringLiteral("paths")), FILES);
    EXPECT_EQ(partial_collections(), 0);
}

}  // namespace
}  // namespace vorna::cli::test

#pragma once

// A throwaway PostgreSQL cluster for tests, made with initdb and pg_ctl in a
// fresh temporary folder and reached only through the Unix socket in it.
//
// Why not pg_virtualenv: it wraps a whole command (the cluster lives as long
// as that command), listens on TCP, and cannot stop and start the server in
// the middle of a test. initdb + pg_ctl is as fast (about a second) and the
// test owns every step.
//
// PostgreSQL refuses to run as root: then the server's programs run as the
// `postgres` system user (Debian's postgresql package makes it) through
// setpriv; clients (psql, the catalogue under test) stay root and come in
// over the socket. Run as anyone else, the server runs as that user.
//
// Authentication, all over the socket (no TCP listener, so no port to
// collide with a parallel test run):
//   local all postgres trust        the superuser needs no password
//   local all all      scram-sha-256 every other role needs its password,
//                                     so a wrong one is refused for real
//
// A watchdog process holds the read end of a pipe whose write end only this
// process has: when the test process ends in any way (a crash included), the
// watchdog sees end-of-file, stops the server and removes the folder.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorna::test {

class PgCluster {
public:
    // Starts a cluster with the database "vorna". Throws std::runtime_error
    // with initdb's or pg_ctl's output when it cannot: a test must fail then.
    PgCluster() {
        try {
            bin_ = find_bin_dir();
            if (::geteuid() == 0) {
                const passwd* user = ::getpwnam("postgres");
                if (user == nullptr) {
                    throw std::runtime_error(
                        "running as root, and there is no 'postgres' user to run the "
                        "PostgreSQL server as (install postgresql-15)");
                }
                server_user_ = {user->pw_uid, user->pw_gid};
            }
            make_folder();
            start_watchdog();
            initdb();
            configure();
            start();
            psql(QStringLiteral("CREATE DATABASE vorna"), QStringLiteral("postgres"),
                 QStringLiteral("postgres"));
        } catch (...) {
            if (watchdog_pid_ < 0 && !base_.isEmpty()) {
                QDir(base_).removeRecursively();
            }
            end_watchdog();
            throw;
        }
    }

    // Stops the server (immediately: no checkpoint to wait for) and removes
    // the folder.
    ~PgCluster() { end_watchdog(); }

    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // One cluster for the whole test binary, started on first use. When it
    // cannot start, every call throws the same reason (no second attempt).
    static PgCluster& shared() {
        static std::mutex mutex;
        static std::unique_ptr<PgCluster> cluster;
        static std::optional<std::string> failure;
        std::lock_guard lock(mutex);
        if (!cluster) {
            if (failure) {
                throw std::runtime_error(*failure);
            }
            try {
                cluster = std::make_unique<PgCluster>();
            } catch (const std::exception& e) {
                failure = e.what();
                throw;
            }
        }
        return *cluster;
    }

    // A libpq URI over the socket:
    // "postgresql://user[:password]@/database?host=/tmp/vorna-pg-x/sock".
    QString uri(const QString& user = QStringLiteral("postgres"),
                const QString& database = QStringLiteral("vorna"),
                const QString& password = QString()) const {
        QString text = QStringLiteral("postgresql://") + encoded(user);
        if (!password.isEmpty()) {
            text += u':' + encoded(password);
        }
        return text + QStringLiteral("@/") + encoded(database) + QStringLiteral("?host=") +
               QString::fromLatin1(QUrl::toPercentEncoding(socket_dir(), "/"));
    }

    QString socket_dir() const { return base_ + QStringLiteral("/sock"); }
    QString data_dir() const { return base_ + QStringLiteral("/data"); }
    bool running() const { return running_; }

    // For tests that stop the server in the middle of work and start it
    // again: the same folder, socket and data.
    void stop() {
        if (!running_) {
            return;
        }
        const Run result =
            run_server_program(QStringLiteral("pg_ctl"),
                               {QStringLiteral("-D"), data_dir(), QStringLiteral("stop"),
                                QStringLiteral("-m"), QStringLiteral("immediate"),
                                QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60")});
        if (!result.ok()) {
            throw std::runtime_error("pg_ctl stop failed: " + result.text() + server_log_tail());
        }
        running_ = false;
    }

    void start() {
        if (running_) {
            return;
        }
        const Run result = run_server_program(
            QStringLiteral("pg_ctl"), {QStringLiteral("-D"), data_dir(), QStringLiteral("-l"),
                                       log_file(), QStringLiteral("-w"), QStringLiteral("-t"),
                                       QStringLiteral("60"), QStringLiteral("start")});
        if (!result.ok()) {
            throw std::runtime_error("pg_ctl start failed: " + result.text() + server_log_tail());
        }
        running_ = true;
    }

    // Runs `sql` (any number of statements, each in its own transaction
    // unless it says BEGIN) through psql as `user` on `database` and returns
    // what it printed: unaligned rows without headers, "|" between columns,
    // without the last line end. Throws std::runtime_error with psql's
    // messages when a statement fails.
    QString psql(const QString& sql, const QString& user = QStringLiteral("postgres"),
                 const QString& database = QStringLiteral("vorna"),
                 const QString& password = QString()) const {
        QProcessEnvironment environment = client_environment();
        if (!password.isEmpty()) {
            environment.insert(QStringLiteral("PGPASSWORD"), password);
        }
        const Run result = run(
            program(QStringLiteral("psql")),
            {QStringLiteral("-X"), QStringLiteral("-w"), QStringLiteral("-q"), QStringLiteral("-A"),
             QStringLiteral("-t"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
             QStringLiteral("-h"), socket_dir(), QStringLiteral("-U"), user, QStringLiteral("-d"),
             database, QStringLiteral("-f"), QStringLiteral("-")},
            environment, sql.toUtf8());
        if (!result.ok()) {
            throw std::runtime_error("psql as " + user.toStdString() + " on " +
                                     database.toStdString() + " failed: " + result.text());
        }
        QString out = QString::fromUtf8(result.out);
        while (out.endsWith(u'\n')) {
            out.chop(1);
        }
        return out;
    }

    // A new empty database named `prefix`_N, N unique in this process; returns
    // its name. Tests that share the cluster each take one.
    QString create_database(const QString& prefix = QStringLiteral("t")) {
        static std::atomic<int> counter{0};
        const QString name = QStringLiteral("%1_%2").arg(prefix.toLower()).arg(++counter);
        psql(QStringLiteral("CREATE DATABASE \"%1\"").arg(name), QStringLiteral("postgres"),
             QStringLiteral("postgres"));
        return name;
    }

    // The server's log so far.
    QString server_log() const {
        QFile file(log_file());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    struct Run {
        bool finished = false;
        int exit_code = -1;
        QByteArray out;
        QByteArray err;
        bool ok() const { return finished && exit_code == 0; }
        std::string text() const {
            return (finished ? "exit code " + std::to_string(exit_code) : std::string("no end"))
                .append(": ")
                .append(out.toStdString())
                .append(err.toStdString());
        }
    };

    struct ServerUser {
        uid_t uid;
        gid_t gid;
    };

    static QString encoded(const QString& part) {
        return QString::fromLatin1(QUrl::toPercentEncoding(part));
    }

    // $VORNA_PG_BINDIR, Debian's place for version 15, or wherever initdb is
    // on PATH.
    static QString find_bin_dir() {
        QStringList tried;
        const QString configured = qEnvironmentVariable("VORNA_PG_BINDIR");
        for (const QString& dir : {configured, QStringLiteral("/usr/lib/postgresql/15/bin")}) {
            if (dir.isEmpty()) {
                continue;
            }
            if (QFileInfo(dir + QStringLiteral("/initdb")).isExecutable()) {
                return dir;
            }
            tried << dir;
        }
        const QString on_path = QStandardPaths::findExecutable(QStringLiteral("initdb"));
        if (!on_path.isEmpty()) {
            return QFileInfo(on_path).absolutePath();
        }
        throw std::runtime_error("PostgreSQL's initdb is not in " +
                                 tried.join(QStringLiteral(", ")).toStdString() +
                                 " nor on PATH (install postgresql-15)");
    }

    QString program(const QString& name) const { return bin_ + u'/' + name; }
    QString log_file() const { return base_ + QStringLiteral("/server.log"); }

    std::string server_log_tail() const {
        const QString log = server_log();
        return log.isEmpty() ? std::string() : "\nserver log:\n" + log.right(4000).toStdString();
    }

    // Nothing of the caller's libpq settings (PGHOST, PGPASSWORD…) leaks in.
    static QProcessEnvironment client_environment() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& key : environment.keys()) {
            if (key.startsWith(QLatin1String("PG"))) {
                environment.remove(key);
            }
        }
        environment.insert(QStringLiteral("PGCLIENTENCODING"), QStringLiteral("UTF8"));
        environment.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("10"));
        return environment;
    }

    // The folder under /tmp when root: the postgres user must reach it, and a
    // socket path must stay under ~100 bytes.
    void make_folder() {
        QString parent = QDir::tempPath();
        if (server_user_ || parent.size() > 60) {
            parent = QStringLiteral("/tmp");
        }
        QByteArray pattern = QFile::encodeName(parent + QStringLiteral("/vorna-pg-XXXXXX"));
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a folder for the cluster in " +
                                     parent.toStdString() + ": " + std::strerror(errno));
        }
        base_ = QFile::decodeName(pattern);
        if (::mkdir(QFile::encodeName(socket_dir()).constData(), 0755) != 0) {
            throw std::runtime_error("cannot make " + socket_dir().toStdString() + ": " +
                                     std::strerror(errno));
        }
        // Clients of any user reach the socket; the data folder initdb makes
        // is the server user's alone.
        for (const QString& path : {base_, socket_dir()}) {
            give_to_server_user(path);
            ::chmod(QFile::encodeName(path).constData(), 0755);
        }
    }

    void give_to_server_user(const QString& path) const {
        if (server_user_ && ::chown(QFile::encodeName(path).constData(), server_user_->uid,
                                    server_user_->gid) != 0) {
            throw std::runtime_error("cannot give " + path.toStdString() +
                                     " to the postgres user: " + std::strerror(errno));
        }
    }

    void initdb() const {
        const Run result = run_server_program(
            QStringLiteral("initdb"),
            {QStringLiteral("-D"), data_dir(), QStringLiteral("-U"), QStringLiteral("postgres"),
             QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
             QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("--no-sync"),
             QStringLiteral("--no-instructions")});
        if (!result.ok()) {
            throw std::runtime_error("initdb failed: " + result.text());
        }
    }

    void configure() const {
        write_server_file(QStringLiteral("pg_hba.conf"),
                          "local all postgres trust\n"
                          "local all all scram-sha-256\n",
                          false);
        // A test's data need not survive a crash of the machine, but what
        // was committed must survive `stop()` (an immediate shutdown): no
        // synchronous_commit = off.
        write_server_file(QStringLiteral("postgresql.conf"),
                          ("\nlisten_addresses = ''\n"
                           "unix_socket_directories = '" +
                           socket_dir().toStdString() +
                           "'\n"
                           "fsync = off\n"
                           "full_page_writes = off\n"
                           "shared_buffers = 32MB\n"
                           "max_connections = 50\n")
                              .c_str(),
                          true);
    }

    void write_server_file(const QString& name, const char* text, bool append) const {
        const QString path = data_dir() + u'/' + name;
        QFile file(path);
        if (!file.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(text) < 0 || !file.flush()) {
            throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                     file.errorString().toStdString());
        }
        file.close();
        give_to_server_user(path);
    }

    // initdb and pg_ctl, as the server's user.
    Run run_server_program(const QString& name, const QStringList& args) const {
        QStringList command;
        if (server_user_) {
            command << QStringLiteral("--reuid=%1").arg(server_user_->uid)
                    << QStringLiteral("--regid=%1").arg(server_user_->gid)
                    << QStringLiteral("--clear-groups") << QStringLiteral("--");
        }
        command << program(name) << args;
        QProcessEnvironment environment = client_environment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        return server_user_ ? run(QStringLiteral("setpriv"), command, environment)
                            : run(command.first(), command.mid(1), environment);
    }

    // Runs a program to its end (bounded: pg_ctl's own limit is 60 s).
    Run run(const QString& program, const QStringList& args, const QProcessEnvironment& environment,
            const QByteArray& input = {}) const {
        QProcess process;
        process.setProcessEnvironment(environment);
        // The server's user may not enter the caller's working directory.
        process.setWorkingDirectory(base_);
        process.start(program, args);
        Run result;
        if (!process.waitForStarted(30000)) {
            result.err =
                (program + QStringLiteral(" did not start: ") + process.errorString()).toUtf8();
            return result;
        }
        process.write(input);
        process.closeWriteChannel();
        result.finished = process.waitForFinished(120000);
        if (!result.finished) {
            process.kill();
            process.waitForFinished();
        }
        result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    // The watchdog (see the top of this file): sh waiting on a pipe, in a
    // session of its own so that a signal to the test's process group leaves
    // it to clean up.
    void start_watchdog() {
        std::vector<std::string> argv = {
            "/bin/sh", "-c",
            "cat >/dev/null; base=$1; shift; \"$@\" >/dev/null 2>&1; rm -rf -- \"$base\"",
            "vorna-pg-watchdog", base_.toStdString()};
        if (server_user_) {
            argv.insert(argv.end(),
                        {"setpriv", "--reuid=" + std::to_string(server_user_->uid),
                         "--regid=" + std::to_string(server_user_->gid), "--clear-groups", "--"});
        }
        argv.insert(argv.end(),
                    {program(QStringLiteral("pg_ctl")).toStdString(), "-D",
                     data_dir().toStdString(), "stop", "-m", "immediate", "-w", "-t", "60"});
        std::vector<char*> pointers;
        for (std::string& arg : argv) {
            pointers.push_back(arg.data());
        }
        pointers.push_back(nullptr);

        int pipe_ends[2];
        if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("cannot make the watchdog's pipe: ") +
                                     std::strerror(errno));
        }
        const int null_device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only async-signal-safe calls between fork and exec.
            ::dup2(pipe_ends[0], 0);
            ::dup2(null_device, 1);
            ::dup2(null_device, 2);
            ::setsid();
            ::execv("/bin/sh", pointers.data());
            ::_exit(127);
        }
        ::close(pipe_ends[0]);
        ::close(null_device);
        if (pid < 0) {
            ::close(pipe_ends[1]);
            ::rmdir(QFile::encodeName(socket_dir()).constData());
            ::rmdir(QFile::encodeName(base_).constData());
            throw std::runtime_error(std::string("cannot start the watchdog: ") +
                                     std::strerror(errno));
        }
        watchdog_pid_ = pid;
        watchdog_pipe_ = pipe_ends[1];
    }

    // Lets the watchdog stop the server and remove the folder, and waits for
    // it. No Qt here: the shared cluster ends after the application object.
    void end_watchdog() noexcept {
        if (watchdog_pipe_ >= 0) {
            ::close(watchdog_pipe_);
            watchdog_pipe_ = -1;
        }
        if (watchdog_pid_ > 0) {
            while (::waitpid(watchdog_pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
            watchdog_pid_ = -1;
        }
        running_ = false;
    }

    QString bin_;
    QString base_;
    std::optional<ServerUser> server_user_;
    bool running_ = false;
    pid_t watchdog_pid_ = -1;
    int watchdog_pipe_ = -1;
};

}  // namespace vorna::test

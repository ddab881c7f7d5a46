// Saved files reach the device before vorna-cli reports them: the real
// executable runs under strace, and the trace shows the order of the calls.

#include "clitestsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vorna::cli::test {
namespace {

// One traced system call: where it started and where it returned in the trace.
struct Call {
    QString name;
    QString args;  // everything between the parentheses, strings decoded
    QString result;
    qsizetype started = 0;
    qsizetype returned = 0;
};

// strace -xx prints every byte of a string or path as \xNN; control bytes
// stay escaped, so a printed line end does not split the call.
QString decode_hex_escapes(const QByteArray& line) {
    QByteArray bytes;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const int byte = line[i] == '\\' && i + 3 < line.size() && line[i + 1] == 'x'
                             ? line.mid(i + 2, 2).toInt(nullptr, 16)
                             : -1;
        if (byte >= 0x20) {
            bytes.append(static_cast<char>(byte));
            i += 3;
        } else {
            bytes.append(line[i]);
        }
    }
    return QString::fromUtf8(bytes);
}

// The calls of a trace written with -f, a call interrupted by another
// thread's ("<unfinished ...>", "<... name resumed>") joined into one.
std::vector<Call> parse_trace(const QString& file) {
    static const QRegularExpression whole(QStringLiteral(R"(^(\d+) +(\w+)\((.*)\) += (.*)$)"));
    static const QRegularExpression unfinished(
        QStringLiteral(R"(^(\d+) +(\w+)\((.*) <unfinished \.\.\.>$)"));
    static const QRegularExpression resumed(
        QStringLiteral(R"(^(\d+) +<\.\.\. (\w+) resumed>(.*)\) += (.*)$)"));
    QFile trace(file);
    if (!trace.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no trace at " << file.toStdString();
        return {};
    }
    std::vector<Call> calls;
    std::map<QString, Call> pending;  // by thread id
    for (qsizetype index = 0; !trace.atEnd(); ++index) {
        const QString line = decode_hex_escapes(trace.readLine().trimmed());
        if (const auto m = whole.match(line); m.hasMatch()) {
            calls.push_back({m.captured(2), m.captured(3), m.captured(4), index, index});
        } else if (const auto u = unfinished.match(line); u.hasMatch()) {
            pending[u.captured(1)] = {u.captured(2), u.captured(3), QString(), index, index};
        } else if (const auto r = resumed.match(line); r.hasMatch()) {
            const auto it = pending.find(r.captured(1));
            if (it != pending.end() && it->second.name == r.captured(2)) {
                Call call = it->second;
                call.args += r.captured(3);
                call.result = r.captured(4);
                call.returned = index;
                calls.push_back(call);
                pending.erase(it);
            }
        }
    }
    std::sort(calls.begin(), calls.end(),
              [](const Call& a, const Call& b) { return a.started < b.started; });
    return calls;
}

// Checks that the file at `target` was flushed under its temporary name,
// renamed into place, its folder flushed, and only then its path printed.
void expect_durable_save(const std::vector<Call>& calls, const QString& target) {
    SCOPED_TRACE(target.toStdString());
    // strace names descriptors by their resolved paths.
    const QString folder = QFileInfo(QFileInfo(target).absolutePath()).canonicalFilePath();
    const auto find = [&](auto&& matches) -> const Call* {
        for (const Call& call : calls) {
            if (matches(call)) {
                return &call;
            }
        }
        return nullptr;
    };
    const auto on_fd = [](const Call& call, const QString& path) {
        return call.args.endsWith(u'<' + path + u'>');
    };

    const QString quoted_target = u'"' + target + u'"';
    const Call* rename = find([&](const Call& call) {
        return call.name.startsWith(QStringLiteral("rename")) &&
               call.args.endsWith(quoted_target) && call.result == u'0';
    });
    ASSERT_NE(rename, nullptr) << "no rename into place";
    const QString temporary =
        folder + u'/' + QFileInfo(rename->args.section(u'"', 1, 1)).fileName();

    const Call* write_out = find([&](const Call& call) {
        return call.name == QStringLiteral("write") && call.args.startsWith(QStringLiteral("1<")) &&
               call.args.contains(target);
    });
    ASSERT_NE(write_out, nullptr) << "path never printed";

    std::optional<qsizetype> file_flushed;
    std::optional<qsizetype> folder_flushed;
    for (const Call& call : calls) {
        if ((call.name != QStringLiteral("fsync") && call.name != QStringLiteral("fdatasync")) ||
            call.result != u'0') {
            continue;
        }
        if (on_fd(call, temporary) && call.returned < rename->started) {
            file_flushed = call.returned;
        }
        if (on_fd(call, folder) && call.started > rename->returned &&
            call.returned < write_out->started) {
            folder_flushed = call.returned;
        }
    }
    EXPECT_TRUE(file_flushed.has_value())
        << "not flushed under " << temporary.toStdString() << " before the rename";
    EXPECT_TRUE(folder_flushed.has_value())
        << "folder " << folder.toStdString() << " not flushed between rename and report";
}

class DurableSave : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        const auto group = std::make_shared<sim::BoardGroup>();
        write_config(start_board(0, group), start_board(1, group), 10);
    }

    // Runs vorna-cli under strace; the calls it made come back in `calls`.
    CliRun traced_run(const QStringList& args, std::vector<Call>& calls) {
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        EXPECT_FALSE(strace.isEmpty()) << "strace is not installed (scripts/setup installs it)";
        if (strace.isEmpty()) {
            return {};
        }
        // The leak checker stops the process with ptrace at exit, which a
        // traced process cannot do.
        QByteArray asan_options = qgetenv("ASAN_OPTIONS");
        asan_options += asan_options.isEmpty() ? "detect_leaks=0" : ":detect_leaks=0";
        const QString trace = path(QStringLiteral("trace.txt"));
        launcher_ = {strace,
                     QStringLiteral("-f"),
                     QStringLiteral("-qq"),
                     QStringLiteral("-y"),
                     QStringLiteral("-xx"),
                     QStringLiteral("-s"),
                     QStringLiteral("1024"),
                     QStringLiteral("-e"),
                     QStringLiteral("trace=fsync,fdatasync,rename,renameat,renameat2,write"),
                     QStringLiteral("-E"),
                     QStringLiteral("ASAN_OPTIONS=") + QString::fromUtf8(asan_options),
                     QStringLiteral("-o"),
                     trace};
        CliRun result = run(args);
        launcher_.clear();
        calls = parse_trace(trace);
        return result;
    }
};

TEST_F(DurableSave, CollectedFileIsOnTheDeviceBeforeItsPathIsPrinted) {
    std::vector<Call> calls;
    const CliRun collected = traced_run(collect_args(), calls);

    ASSERT_TRUE(collected.finished);
    ASSERT_EQ(collected.exit_code, 0) << collected.err.toStdString();
    expect_durable_save(calls, collected.out_lines().last());
}

TEST_F(DurableSave, ReportIsOnTheDeviceBeforeItsPathIsPrinted) {
    const CliRun collected = run(collect_args());
    ASSERT_EQ(collected.exit_code, 0) << collected.err.toStdString();

    std::vector<Call> calls;
    const CliRun reported = traced_run({QStringLiteral("report")}, calls);

    ASSERT_TRUE(reported.finished);
    ASSERT_EQ(reported.exit_code, 0) << reported.err.toStdString();
    ASSERT_EQ(reported.out_lines().size(), 1) << reported.out.toStdString();
    expect_durable_save(calls, reported.out_lines().first());
}

}  // namespace
}  // namespace vorna::cli::test

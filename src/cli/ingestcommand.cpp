/*
 * Enters measurement files from a folder into the catalogue through store::Ingester, as one pass
 * or in watch mode until a stop signal. The flow is fixed: the value-less --watch flag is removed,
 * the rest is parsed, --settle and --jobs are checked, the engine is started, the folder is
 * checked, and the catalogue is probed once. The Ingester then runs with a callback that prints
 * one JSON line per file, while StopSignals turns a signal into ingester.stop(). A summary line
 * and a log entry follow in every case. The exit code is then chosen from a caught IngestError or
 * an interruption.
 */
#include "catalogaccess.h"
#include "cliengine.h"
#include "commandargs.h"
#include "commands.h"
#include "jsonwriter.h"
#include "stopsignals.h"

#include <vorna/catalog/pgaddress.h>
#include <vorna/common/runlog.h>
#include <vorna/config/analysisfile.h>
#include <vorna/config/instances.h>
#include <vorna/store/catalogscan.h>
#include <vorna/store/ingest.h>

#include <QFileInfo>
#include <QThread>

#include <chrono>
#include <cmath>
#include <exception>

namespace vorna::cli {
namespace {

const QString WATCH = QStringLiteral("--watch");

const CommandSyntax INGEST_SYNTAX{
    {QStringLiteral("settle"), QStringLiteral("jobs")},
    1,
    QStringLiteral(
        "Использование: vorna-cli [--root ПАПКА] [--catalog URI] ingest ПАПКА [--watch]\n"
        "                 [--settle СЕКУНДЫ] [--jobs N]\n"
        "Вносит в каталог файлы измерений из папки, которую наполняют rsync или Syncthing\n"
        "(по папке на тепловоз): файлы *.h5 во всех вложенных папках, не менявшиеся\n"
        "--settle секунд (по умолчанию 30) и не изменившиеся за время чтения. Скрытые\n"
        "файлы и папки, файлы *.tmp и копии конфликтов Syncthing (*.sync-conflict-*)\n"
        "пропускаются молча. Файл, байты которого каталог уже знает (по SHA-256),\n"
        "только отмечается под своим путем; каждый файл записывается одной транзакцией.\n"
        "--watch   работать до SIGTERM или SIGINT, принимая файлы по мере появления\n"
        "          (файл в работе дописывается)\n"
        "--jobs N  сколько файлов читать одновременно (по умолчанию по числу ядер)\n"
        "Пропавший сервер каталога ожидается с паузами 1, 2, 4 ... 60 с; то, что не\n"
        "записано, берется снова.\n"
        "В стандартный вывод — по строке JSON на файл *.h5 {path, sha256, outcome, reason},\n"
        "outcome: added, known, damaged, skipped; затем строка итога\n"
        "{summary: true, added, known, damaged, skipped, seconds}.\n"
        "Код выхода 0 (поврежденные файлы записываются в каталог с причиной); 1 если\n"
        "папка недоступна, сервер каталога отказал (пароль, узел, база) или проход\n"
        "прерван сигналом; 2 при неверных параметрах.\n")};

// Returns the fallback when the option is absent. Otherwise the trimmed text must be an integer of
// at least `least`. For example --settle 0 is accepted, while --jobs 0 throws. The message quotes
// the value as given, untrimmed.
int count_option(const CommandArgs& parsed, const QString& name, int fallback, int least) {
    const auto it = parsed.options.find(name);
    if (it == parsed.options.end()) {
        return fallback;
    }
    bool ok = false;
    const int value = it->trimmed().toInt(&ok);
    if (!ok || value < least) {
        throw UsageError(QStringLiteral("Параметр --%1 должен быть целым числом не меньше %2: %3")
                             .arg(name)
                             .arg(least)
                             .arg(*it),
                         INGEST_SYNTAX.usage);
    }
    return value;
}

// Absent hash or reason become empty values; the outcome is written by store::outcome_name.
Json entry_json(const store::IngestEntry& entry) {
    Json line = Json::object();
    line.add(QStringLiteral("path"), entry.path);
    line.add(QStringLiteral("sha256"), Json::optional(entry.sha256));
    line.add(QStringLiteral("outcome"), store::outcome_name(entry.outcome));
    line.add(QStringLiteral("reason"), Json::optional(entry.reason));
    return line;
}

Json summary_json(const store::IngestTotals& totals, double seconds) {
    Json line = Json::object();
    line.add(QStringLiteral("summary"), true);
    line.add(QStringLiteral("added"), totals.added);
    line.add(QStringLiteral("known"), totals.known);
    line.add(QStringLiteral("damaged"), totals.damaged);
    line.add(QStringLiteral("skipped"), totals.skipped);
    // Seconds are rounded to milliseconds: 12.34567 becomes 12346 / 1000 = 12.346.
    line.add(QStringLiteral("seconds"), std::round(seconds * 1000.0) / 1000.0);
    return line;
}

// Tries the catalogue once before any file is read: a refused password or an
// unknown database ends the command at once. A server that is not up yet is
// waited for while watching. False after fail() said why.
bool catalog_answers(const std::filesystem::path& root, bool watch) {
    try {
        store::open_catalog(root);
    } catch (const catalog::CatalogUnreachable& error) {
        // Only an unreachable server is tolerated, and only while watching; any other exception
        // fails even in watch mode.
        if (!watch) {
            fail(QStringLiteral("Каталог недоступен"), QString::fromUtf8(error.what()));
            return false;
        }
        log::warning(QStringLiteral("Каталог пока недоступен, прием файлов ждет его. (%1)")
                         .arg(QString::fromUtf8(error.what())));
    } catch (const std::exception& error) {
        fail(QStringLiteral("Каталог недоступен"), QString::fromUtf8(error.what()));
        return false;
    }
    return true;
}

}  // namespace

int run_ingest(const CommandContext& context, const QStringList& args) {
    // --watch is the one option without a value.
    QStringList rest;
    bool watch = false;
    // Every "--watch" is removed wherever it stands. A form like "--watch=1" stays and is rejected
    // by the parser as an unknown option.
    for (const QString& arg : args) {
        if (arg == WATCH) {
            watch = true;
        } else {
            rest.append(arg);
        }
    }
    const CommandArgs parsed = parse_command_args(rest, INGEST_SYNTAX);
    if (parsed.help) {
        write_text(stdout, INGEST_SYNTAX.usage);
        return EXIT_SUCCESS_CODE;
    }
    // An empty folder argument such as "" is rejected just like a missing one.
    if (parsed.positional.isEmpty() || parsed.positional.front().isEmpty()) {
        throw UsageError(QStringLiteral("Не указана папка"), INGEST_SYNTAX.usage);
    }
    const int settle = count_option(parsed, QStringLiteral("settle"), 30, 0);
    const int jobs =
        count_option(parsed, QStringLiteral("jobs"), std::max(1, QThread::idealThreadCount()), 1);
    start_engine(context.root, QStringLiteral("ingest"));

    const QFileInfo folder(parsed.positional.front());
    // The execute bit is required too, because on POSIX a directory without it cannot be entered
    // to reach its files.
    if (!folder.isDir() || !folder.isReadable() || !folder.isExecutable()) {
        return fail(QStringLiteral("Прием файлов невозможен"),
                    QStringLiteral("папка %1 недоступна").arg(folder.absoluteFilePath()));
    }
    const QString address = store::catalog_address();
    log::info(QStringLiteral("Прием файлов из %1 в каталог %2%3")
                  .arg(folder.absoluteFilePath(),
                       address.isEmpty() ? QStringLiteral("этой машины")
                                         : catalog::masked_address(address),
                       watch ? QStringLiteral(", с наблюдением") : QString()));
    if (!catalog_answers(context.root, watch)) {
        return EXIT_FAILURE_CODE;
    }

    store::IngestOptions options;
    options.folder = folder.absoluteFilePath();
    options.settle = std::chrono::seconds(settle);
    options.jobs = jobs;
    options.settings = config::analysis_file().settings();
    // The factory captures the root by value, so it does not refer back to the caller's context.
    options.open_catalog = [root = context.root] { return store::open_catalog(root); };

    const auto started = std::chrono::steady_clock::now();
    std::optional<QString> failure;
    bool interrupted = false;
    store::IngestTotals totals;
    {
        // The ingester and the signal guard live only in this block. The totals are copied out
        // before both are destroyed.
        store::Ingester ingester(std::move(options), [](const store::IngestEntry& entry) {
            write_text(stdout, QString::fromUtf8(entry_json(entry).line()));
        });
        // Declared after the ingester, so it is destroyed first and a signal can no longer call
        // stop on a destroyed ingester.
        const StopSignals stop_signals([&ingester] { ingester.stop(); });
        try {
            if (watch) {
                ingester.watch();
            } else {
                ingester.run_pass();
            }
        } catch (const store::IngestError& error) {
            failure = QString::fromUtf8(error.what());
        }
        interrupted = stop_signals.received();
        totals = ingester.totals();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The summary line is written even after a failure or an interruption, so a reader always gets
    // a final line.
    write_text(stdout, QString::fromUtf8(summary_json(totals, seconds).line()));
    log::info(QStringLiteral("Прием файлов: добавлено %1, уже в каталоге %2, поврежденных %3, "
                             "пропущено %4")
                  .arg(totals.added)
                  .arg(totals.known)
                  .arg(totals.damaged)
                  .arg(totals.skipped));
    if (failure) {
        write_line(stderr, QStringLiteral("Прием файлов остановлен: %1").arg(*failure));
        return EXIT_FAILURE_CODE;
    }
    // In watch mode a signal is the normal way to end, so it yields 0. A single pass cut short
    // yields 1.
    if (interrupted && !watch) {
        write_line(stderr, QStringLiteral("Прием файлов прерван"));
        return EXIT_FAILURE_CODE;
    }
    return EXIT_SUCCESS_CODE;
}

}  // namespace vorna::cli

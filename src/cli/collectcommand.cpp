/*
 * Runs one data collection from the command line. The train description is read from the options,
 * the engine is started, and the boards are checked through a ConnectionReport. The handler then
 * collects inside the Qt event loop. ProgressView turns the handler's stage and percent signals
 * into standard-error output: a bar redrawn in place on a terminal, plain lines elsewhere. Wrong
 * options throw UsageError before anything is started. A failed board check returns 1 before the
 * loop begins. Otherwise the completion signal ends the loop, and the exit code it sets is what
 * exec returns.
 */
#include "cliengine.h"
#include "commandargs.h"
#include "commands.h"
#include "connectionreport.h"

#include <vorna/acquisition/tavrohandler.h>
#include <vorna/common/decimal.h>
#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <QVariantMap>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace vorna::cli {
namespace {

// Six options that take a value and no positionals. The usage text is printed for --help and also
// travels with every UsageError that train_info raises.
const CommandSyntax COLLECT_SYNTAX{
    {QStringLiteral("train-type"), QStringLiteral("train-serial"), QStringLiteral("mileage"),
     QStringLiteral("work-mode"), QStringLiteral("load-level"), QStringLiteral("condition")},
    0,
    QStringLiteral(
        "Использование: vorna-cli [--root ПАПКА] collect --train-type T --train-serial S\n"
        "       --mileage M --work-mode W --load-level L --condition C\n"
        "Проверка плат, затем один сбор данных (N из config.toml) в папку данных.\n"
        "Этап и прогресс — в поток ошибок, полный путь сохранённого файла — последней\n"
        "строкой стандартного вывода. M и L — числа с точкой. Код выхода 0 при успехе,\n"
        "1 при ошибке, 2 при неверных параметрах.\n")};

constexpr int BAR_WIDTH = 40;

// Stage and progress of a collection on standard error: a bar redrawn in
// place on a terminal, plain lines otherwise (logs, pipes).
class ProgressView {
public:
    // Whether the stream is a terminal is decided once, here; isatty returns 1 only for a
    // terminal, so a pipe or file gets plain lines for the whole run.
    explicit ProgressView(std::FILE* out) : out_(out), terminal_(::isatty(::fileno(out)) == 1) {}

    void stage(const QString& text) {
        // Any open bar is ended first, so a stage line never lands at the end of a half-drawn bar.
        end_bar();
        // Resetting to -1 lets the next stage's progress start again from 0; without it a new
        // stage starting at 0 would be dropped by the monotonic check.
        percent_ = -1;
        write_line(out_, QStringLiteral("Этап: %1").arg(text));
    }

    // Within a stage the shown value only rises: for example 40 followed by 35 prints nothing for
    // 35.
    void progress(int percent) {
        // Two boards report their own shares in turn; the view only moves on.
        if (percent <= percent_) {
            return;
        }
        percent_ = percent;
        if (!terminal_) {
            write_line(out_, QStringLiteral("Прогресс: %1 %").arg(percent));
            return;
        }
        // The value is clamped only for drawing. For 57, 57 * 40 / 100 = 22 in integer division,
        // giving 22 '#' and 18 '.', while the printed number stays 57.
        const int filled = std::clamp(percent, 0, 100) * BAR_WIDTH / 100;
        // The leading carriage return and the missing newline make the next call overwrite this
        // line; bar_open_ records that a newline is still owed.
        write_text(out_, QStringLiteral("\r[%1%2] %3 %")
                             .arg(QString(filled, u'#'), QString(BAR_WIDTH - filled, u'.'))
                             .arg(percent, 3));
        bar_open_ = true;
    }

    void message(const QString& text) {
        end_bar();
        write_line(out_, text);
    }

    // This is public because the completion handler must close the bar before its final messages.
    void end_bar() {
        if (bar_open_) {
            write_text(out_, QStringLiteral("\n"));
            bar_open_ = false;
        }
    }

private:
    std::FILE* out_;
    bool terminal_;
    bool bar_open_ = false;
    // It starts at -1 so that a first report of 0 passes the check in progress.
    int percent_ = -1;
};

// Builds the map under the handler's underscore key names from the dashed options. The checks run
// in the order written, so the first missing or non-numeric option is the one reported. Only
// mileage and load level go through parse_decimal and are stored as doubles; the rest stay text.
QVariantMap train_info(const CommandArgs& args) {
    const auto number = [&](const QString& option, const QString& what) {
        const QString text = args.required(option, COLLECT_SYNTAX);
        const std::optional<double> value = parse_decimal(text);
        if (!value) {
            throw UsageError(
                QStringLiteral("%1 должен быть числом с точкой (например 12345.6): «%2»")
                    .arg(what, text),
                COLLECT_SYNTAX.usage);
        }
        return *value;
    };
    QVariantMap info;
    info[QStringLiteral("train_type")] =
        args.required(QStringLiteral("train-type"), COLLECT_SYNTAX);
    info[QStringLiteral("train_serial")] =
        args.required(QStringLiteral("train-serial"), COLLECT_SYNTAX);
    info[QStringLiteral("mileage")] = number(QStringLiteral("mileage"), QStringLiteral("Пробег"));
    info[QStringLiteral("work_mode")] = args.required(QStringLiteral("work-mode"), COLLECT_SYNTAX);
    info[QStringLiteral("load_level")] =
        number(QStringLiteral("load-level"), QStringLiteral("Уровень нагрузки"));
    info[QStringLiteral("technical_condition")] =
        args.required(QStringLiteral("condition"), COLLECT_SYNTAX);
    return info;
}

}  // namespace

int run_collect(const CommandContext& context, const QStringList& args) {
    const CommandArgs parsed = parse_command_args(args, COLLECT_SYNTAX);
    if (parsed.help) {
        write_text(stdout, COLLECT_SYNTAX.usage);
        return EXIT_SUCCESS_CODE;
    }
    // Read before start_engine, so a wrong option never opens the log or writes config.toml.
    const QVariantMap info = train_info(parsed);

    start_engine(context.root, QStringLiteral("collect"));
    const config::ConfigFile& settings = config::config_file();
    if (!any_side_enabled()) {
        write_line(stderr, QStringLiteral("В настройках не включена ни одна сторона"));
        return EXIT_FAILURE_CODE;
    }

    acquisition::TavroHandler handler;
    // The view and the handler live in this frame, and the lambdas below capture them by
    // reference. This holds because exec runs inside this frame.
    ProgressView view(stderr);
    {
        // The connection sequence reads the configuration and self-test
        // records that the collection needs; its lines go with the stages.
        ConnectionReport report(handler, stderr);
        // The report lives only in this block. Destroying it drops its connections, so
        // connection-step lines stop once the collection begins.
        view.stage(QStringLiteral("Проверка плат"));
        create_links(handler);
        handler.initialize_sockets();
        // all_passed is read right after initialize_sockets returns, so it judges the steps
        // reported by then; sides that are not enabled are skipped.
        if (!report.all_passed(settings.enabled_sides())) {
            view.message(QStringLiteral("Сбор данных не начат: проверка плат не пройдена"));
            return EXIT_FAILURE_CODE;
        }
    }

    QObject::connect(&handler, &acquisition::TavroHandler::collection_progress_text_changed_signal,
                     [&](const QString& text) { view.stage(text); });
    QObject::connect(&handler, &acquisition::TavroHandler::collection_progress_changed_signal,
                     [&](int percent) { view.progress(percent); });
    QObject::connect(&handler, &acquisition::TavroHandler::collection_error_signal,
                     [&] { view.message(QStringLiteral("Ошибка сбора данных")); });
    QObject::connect(&handler, &acquisition::TavroHandler::file_error_signal,
                     [&] { view.message(QStringLiteral("Ошибка сохранения файла")); });
    QObject::connect(&handler, &acquisition::TavroHandler::drive_error_signal, [&] {
        view.message(QStringLiteral("Ошибка копирования файла на внешний диск"));
    });
    QObject::connect(
        &handler, &acquisition::TavroHandler::collection_complete_signal, [&](bool with_error) {
            view.end_bar();
            // A run counts as good only if no error was flagged and the handler set a file path,
            // because that path is dereferenced below.
            if (with_error || !handler.last_collection_file) {
                view.message(QStringLiteral("Сбор данных завершён с ошибкой"));
                // QCoreApplication::exit makes exec return this code, which becomes run_collect's
                // result.
                QCoreApplication::exit(EXIT_FAILURE_CODE);
                return;
            }
            view.message(QStringLiteral("Сбор данных завершён"));
            // The absolute path goes last on standard output, after the view's messages on
            // standard error.
            write_line(stdout, QFileInfo(*handler.last_collection_file).absoluteFilePath());
            QCoreApplication::exit(EXIT_SUCCESS_CODE);
        });

    // Started inside the event loop: a run that fails at once ends it at once.
    QTimer::singleShot(0, &handler, [&] {
        // The sample count, the train map and the data folder are all read from the settings
        // loaded by start_engine.
        handler.collect_data(settings.number_of_samples_power(), info, settings.data_path());
    });
    return QCoreApplication::exec();
}

}  // namespace vorna::cli

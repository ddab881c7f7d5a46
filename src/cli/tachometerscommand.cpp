/*
 * Implements the tachometers command. It reads a positive --seconds of at most one day, starts the
 * engine, and runs a Qt event loop. In that loop the signals of TavroHandler print each reading as
 * a tachometer number and a value on standard output, and print errors on standard error. A
 * zero-delay timer starts collection once the loop is running. If collection is still wanted after
 * it starts, a single-shot timer later clears keep_tachometer_collection. The finished signal then
 * ends the loop with 0 or 1, depending on whether an error occurred. A connection failure ends the
 * loop with failure straight away.
 */
#include "cliengine.h"
#include "commandargs.h"
#include "commands.h"

#include <vorna/acquisition/tavrohandler.h>
#include <vorna/common/decimal.h>
#include <vorna/common/numbertext.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cmath>

namespace vorna::cli {
namespace {

const CommandSyntax TACHOMETERS_SYNTAX{
    {QStringLiteral("seconds")},
    0,
    QStringLiteral("Использование: vorna-cli [--root ПАПКА] tachometers --seconds S\n"
                   "Показания тахометров около S секунд (до конца текущего блока),\n"
                   "каждое значение — строкой «{номер тахометра} {значение}».\n"
                   "Код выхода 0, если ошибок не было, иначе 1.\n")};

// Longer than any monitoring anyone would ask for, short enough for a timer.
constexpr double MAX_SECONDS = 24.0 * 3600.0;

double seconds_option(const CommandArgs& args) {
    const QString text = args.required(QStringLiteral("seconds"), TACHOMETERS_SYNTAX);
    const std::optional<double> seconds = parse_decimal(text);
    // An empty optional means the text did not parse. The bounds reject zero, negatives and
    // anything over a day; "1.5" is accepted and later becomes 1500 ms.
    if (!seconds || *seconds <= 0 || *seconds > MAX_SECONDS) {
        throw UsageError(
            QStringLiteral("Длительность должна быть положительным числом секунд: «%1»").arg(text),
            TACHOMETERS_SYNTAX.usage);
    }
    return *seconds;
}

}  // namespace

int run_tachometers(const CommandContext& context, const QStringList& args) {
    const CommandArgs parsed = parse_command_args(args, TACHOMETERS_SYNTAX);
    if (parsed.help) {
        write_text(stdout, TACHOMETERS_SYNTAX.usage);
        return EXIT_SUCCESS_CODE;
    }
    const double seconds = seconds_option(parsed);

    start_engine(context.root, QStringLiteral("tachometers"));
    // The command refuses to start when the configuration enables no side.
    if (!any_side_enabled()) {
        write_line(stderr, QStringLiteral("В настройках не включена ни одна сторона"));
        return EXIT_FAILURE_CODE;
    }

    acquisition::TavroHandler handler;
    create_links(handler);

    QObject::connect(&handler, &acquisition::TavroHandler::update_tachometer_signal,
                     [](int tachometer, double value) {
                         write_line(stdout, QStringLiteral("%1 %2")
                                                .arg(tachometer)
                                                .arg(QString::fromStdString(number_text(value))));
                     });
    QObject::connect(&handler, &acquisition::TavroHandler::tachometers_error_signal, [] {
        write_line(stderr, QStringLiteral("Ошибка получения показаний тахометров"));
    });
    // Only the start of monitoring reports this, and nothing follows it.
    QObject::connect(&handler, &acquisition::TavroHandler::collection_error_signal, [] {
        write_line(stderr, QStringLiteral("Не удалось подключиться к платам"));
        QCoreApplication::exit(EXIT_FAILURE_CODE);
    });
    QObject::connect(&handler, &acquisition::TavroHandler::tachometer_collection_finished_signal,
                     [](bool with_error) {
                         QCoreApplication::exit(with_error ? EXIT_FAILURE_CODE : EXIT_SUCCESS_CODE);
                     });

    QTimer stop;
    stop.setSingleShot(true);
    QObject::connect(&stop, &QTimer::timeout, &handler, [&handler] {
        // Takes effect when the running block ends.
        handler.keep_tachometer_collection = false;
    });
    // Deferred until exec() is running, because QCoreApplication::exit() does nothing while no
    // event loop runs, and the handler's signals may call it.
    QTimer::singleShot(0, &handler, [&] {
        handler.reset_tachometers();
        handler.collect_tachometers();
        // The stop timer is started only if collection is still wanted after collect_tachometers()
        // returns. For example, 2.5 seconds gives llround(2500.0) = 2500 ms.
        if (handler.keep_tachometer_collection) {
            stop.start(std::chrono::milliseconds(std::llround(seconds * 1000.0)));
        }
    });
    // Returns whatever code the connected lambdas passed to exit().
    return QCoreApplication::exec();
}

}  // namespace vorna::cli

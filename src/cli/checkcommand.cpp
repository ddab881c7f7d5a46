/*
 * Implements the check command, which tests the acquisition boards listed in config.toml. With no
 * side enabled it stops with exit code 1 before any board is contacted. Otherwise a
 * ConnectionReport is attached to the handler, which writes one line per step and side to stdout.
 * Only after that are the links created and the sockets initialised. The exit code is 0 only when
 * the report shows every step passed on every enabled side.
 */
#include "cliengine.h"
#include "commandargs.h"
#include "commands.h"
#include "connectionreport.h"

#include <vorna/acquisition/tavrohandler.h>
#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>

namespace vorna::cli {
namespace {

const CommandSyntax CHECK_SYNTAX{
    {},
    0,
    QStringLiteral("Использование: vorna-cli [--root ПАПКА] check\n"
                   "Проверка плат из config.toml: подключение, синхронизация времени,\n"
                   "конфигурация и тестовая информация, по строке на шаг и сторону.\n"
                   "Код выхода 0, если все шаги всех включённых сторон успешны, иначе 1.\n")};

}  // namespace

int run_check(const CommandContext& context, const QStringList& args) {
    const CommandArgs parsed = parse_command_args(args, CHECK_SYNTAX);
    if (parsed.help) {
        write_text(stdout, CHECK_SYNTAX.usage);
        return EXIT_SUCCESS_CODE;
    }
    start_engine(context.root, QStringLiteral("check"));
    // The message goes to stderr, keeping stdout for the step lines.
    if (!any_side_enabled()) {
        write_line(stderr, QStringLiteral("В настройках не включена ни одна сторона"));
        return EXIT_FAILURE_CODE;
    }

    acquisition::TavroHandler handler;
    // The report is built on the handler before the sockets exist, so it is in place for every
    // step that follows.
    ConnectionReport report(handler, stdout);
    create_links(handler);
    handler.initialize_sockets();

    // Success is judged only over the sides whose enabled flag is set.
    const bool passed = report.all_passed(config::config_file().enabled_sides());
    write_line(stdout, passed ? QStringLiteral("Проверка завершена — все шаги успешны")
                              : QStringLiteral("Проверка завершена — есть ошибки"));
    return passed ? EXIT_SUCCESS_CODE : EXIT_FAILURE_CODE;
}

}  // namespace vorna::cli

// vorna-cli: the acquisition engine without a UI, for service work and scripts.

#include "cliengine.h"
#include "commandargs.h"
#include "commands.h"

#include <vorna/catalog/pgaddress.h>
#include <vorna/common/approot.h>
#include <vorna/common/runlog.h>
#include <vorna/store/catalogscan.h>

#include <QCoreApplication>

#include <exception>
#include <functional>
#include <iostream>
#include <map>

namespace {

using namespace vorna::cli;

// Printed for --help and attached to every UsageError raised by the global options and the command
// lookup.
const QString USAGE = QStringLiteral(
    "Использование: vorna-cli [--root ПАПКА] [--catalog URI] КОМАНДА [ПАРАМЕТРЫ]\n"
    "\n"
    "Команды:\n"
    "  check        проверка плат\n"
    "  collect      сбор данных в папку данных\n"
    "  tachometers  показания тахометров\n"
    "  info         содержимое файла измерений в JSON\n"
    "  report       отчет по файлам папки данных (фильтры --date, --train)\n"
    "  plot         страницы графиков одного окна файла измерений\n"
    "  analyze      уровни вибрации, спектр и частоты вращения по файлу измерений\n"
    "  catalog      обновление каталога по файлам папки данных\n"
    "  trend        тренд уровня канала тепловоза по каталогу\n"
    "  alarms       ряды, требующие внимания (тревоги и предупреждения)\n"
    "  ingest       прием файлов из папок, синхронизируемых с тепловозов, в каталог\n"
    "  fleet        парк тепловозов: худшее состояние каждого, сначала тревоги\n"
    "\n"
    "--root ПАПКА   папка приложения с config.toml (по умолчанию $VORNA_ROOT\n"
    "               или папка программы)\n"
    "--catalog URI  каталог на сервере PostgreSQL (postgresql://user@host:port/dbname)\n"
    "               вместо catalog из config.toml; пароль — в ~/.pgpass или PGPASSWORD\n"
    "Справка по команде: vorna-cli КОМАНДА --help\n");

using Command = std::function<int(const CommandContext&, const QStringList&)>;

// A function-local static, so the table is built once on the first call. Lookup by name is exact
// and case-sensitive.
const std::map<QString, Command>& commands() {
    static const std::map<QString, Command> table = {
        {QStringLiteral("check"), run_check},
        {QStringLiteral("collect"), run_collect},
        {QStringLiteral("tachometers"), run_tachometers},
        {QStringLiteral("info"), run_info},
        {QStringLiteral("report"), run_report},
        {QStringLiteral("plot"), run_plot},
        {QStringLiteral("analyze"), run_analyze},
        {QStringLiteral("catalog"), run_catalog},
        {QStringLiteral("trend"), run_trend},
        {QStringLiteral("alarms"), run_alarms},
        {QStringLiteral("ingest"), run_ingest},
        {QStringLiteral("fleet"), run_fleet},
    };
    return table;
}

// Global options must come before the command name. The scan stops at the first argument that does
// not begin with '-', and that argument is taken as the command. Everything after it is handed
// unparsed to the command. Both "--root X" and "--root=X" forms are accepted, and a repeated
// option keeps the last value.
int run(const QStringList& args) {
    std::optional<QString> root;
    std::optional<QString> catalog;
    qsizetype i = 0;
    for (; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Help is honoured only if it appears before any unknown option, because an unknown option
        // throws as soon as it is reached.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            write_text(stdout, USAGE);
            return EXIT_SUCCESS_CODE;
        }
        if (arg == QLatin1String("--root")) {
            // Catches a bare --root given as the last argument, which has no value to take.
            if (i + 1 >= args.size()) {
                throw UsageError(QStringLiteral("Параметру --root нужно значение"), USAGE);
            }
            root = args[++i];
        } else if (arg.startsWith(QLatin1String("--root="))) {
            // mid(7) drops the seven characters of "--root=", so "--root=/srv/v" yields "/srv/v".
            // An empty value is rejected after the loop instead.
            root = arg.mid(7);
        } else if (arg == QLatin1String("--catalog")) {
            if (i + 1 >= args.size()) {
                throw UsageError(QStringLiteral("Параметру --catalog нужно значение"), USAGE);
            }
            catalog = args[++i];
        } else if (arg.startsWith(QLatin1String("--catalog="))) {
            // Ten is the length of "--catalog=".
            catalog = arg.mid(10);
        } else if (arg.startsWith(u'-')) {
            throw UsageError(QStringLiteral("Неизвестный параметр: %1").arg(arg), USAGE);
        } else {
            break;
        }
    }
    // Reached when the arguments are empty or hold only options.
    if (i >= args.size()) {
        throw UsageError(QStringLiteral("Не указана команда"), USAGE);
    }
    const auto command = commands().find(args[i]);
    if (command == commands().end()) {
        throw UsageError(QStringLiteral("Неизвестная команда: %1").arg(args[i]), USAGE);
    }
    // This runs after the command lookup, so "--root= foo" reports the unknown command foo first.
    if (root && root->isEmpty()) {
        throw UsageError(QStringLiteral("Параметру --root нужно значение"), USAGE);
    }
    if (catalog) {
        // "" names the embedded catalogue, as in config.toml.
        if (!catalog->isEmpty() && !vorna::catalog::is_server_address(*catalog)) {
            throw UsageError(
                QStringLiteral("Параметру --catalog нужен адрес postgresql://… или \"\""), USAGE);
        }
        // The address is set before the command runs, so the whole command sees it.
        vorna::store::set_catalog_address(*catalog);
    }
    // A relative --root is resolved against the current directory. Without --root, the application
    // root is used.
    const CommandContext context{root ? std::filesystem::absolute(root->toStdString())
                                      : vorna::application_root()};
    return command->second(context, args.mid(i + 1));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Standard output carries only each command's result (lines, a path,
    // JSON); the engine's copies of failure texts join the diagnostics.
    std::cout.rdbuf(std::cerr.rdbuf());
    try {
        // mid(1) drops the program name.
        return run(QCoreApplication::arguments().mid(1));
    } catch (const UsageError& e) {
        write_line(stderr, e.message());
        write_text(stderr, e.usage());
        // Prints the message first, then the full usage text of the command or of the global
        // options.
        return EXIT_USAGE_CODE;
    } catch (const std::exception& e) {
        // Whatever the engine could not handle (an unreadable config.toml, a
        // run log that cannot be opened) ends the command with its text.
        vorna::log::error(QStringLiteral("Ошибка vorna-cli\n%1").arg(QString::fromUtf8(e.what())));
        write_line(stderr, QStringLiteral("Ошибка: %1").arg(QString::fromUtf8(e.what())));
        return EXIT_FAILURE_CODE;
    }
}

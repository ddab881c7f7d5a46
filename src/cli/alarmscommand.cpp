/*
 * Implements the alarms command, which prints the catalogue's "needs attention" list as JSON.
 * After parsing the arguments it starts the engine and then calls updated_catalog. That order
 * matters: updated_catalog reads config_file() and analysis_file(), which start_engine sets up.
 * The latest trend points for the chosen metric are loaded from the refreshed catalogue, ranked by
 * store::attention_list and written to stdout in one piece.
 */
#include "catalogaccess.h"
#include "cliengine.h"
#include "commandargs.h"
#include "commands.h"
#include "trendjson.h"

#include <vorna/store/trendquery.h>

namespace vorna::cli {
namespace {

// --metric is the only option this command accepts.
const CommandSyntax ALARMS_SYNTAX{
    {QStringLiteral("metric")},
    0,
    QStringLiteral("Использование: vorna-cli [--root ПАПКА] alarms [--metric v_rms]\n"
                   "Список \"Требуют внимания\" по каталогу (сначала в каталог вносится новое из\n"
                   "папки данных): каждый ряд (тепловоз, канал, режим работы), последняя точка\n"
                   "которого в состоянии тревоги или предупреждения; сначала тревоги, затем по\n"
                   "отношению значения к превышенному уровню.\n"
                   "В стандартный вывод — JSON-массив {train, channel, metric, working_mode,\n"
                   "load_level, state, value, level, ratio, date_time, file}.\n"
                   "Код выхода 0; 1 если каталог недоступен; 2 при неверных параметрах.\n")};

}  // namespace

int run_alarms(const CommandContext& context, const QStringList& args) {
    const CommandArgs parsed = parse_command_args(args, ALARMS_SYNTAX);
    if (parsed.help) {
        write_text(stdout, ALARMS_SYNTAX.usage);
        return EXIT_SUCCESS_CODE;
    }
    // Without --metric the list is built for v_rms.
    const catalog::Metric metric = metric_option(parsed, ALARMS_SYNTAX, catalog::Metric::v_rms);
    start_engine(context.root, QStringLiteral("alarms"));

    // A null result means the catalogue could not be opened or updated; fail() has already
    // reported why, so only the exit code is returned.
    const auto catalog = updated_catalog(context.root);
    if (!catalog) {
        return EXIT_FAILURE_CODE;
    }
    // Exceptions from loading trends or building the list become exit code 1 with the reason on
    // stderr, and nothing is written to stdout.
    try {
        const store::TrendSet set =
            store::load_latest(*catalog, metric, store::TrendContext::current());
        write_text(stdout, QString::fromUtf8(attention_json(store::attention_list(set)).text()));
    } catch (const std::exception& error) {
        return fail(QStringLiteral("Список не составлен"), QString::fromUtf8(error.what()));
    }
    return EXIT_SUCCESS_CODE;
}

}  // namespace vorna::cli

/*
 * Runs the trend command: it checks the options, normalises the channel name, brings the catalog
 * up to date, loads one locomotive's trend for one metric and prints it as JSON. A bad --metric or
 * --load throws UsageError before the engine starts or the catalog is touched. Lookup and store
 * failures inside the try block go through fail, so a std::exception from the store becomes a
 * message and not a crash. The --mode and --load options become one predicate that trend_json
 * applies to both points and series, and only the first trend of the loaded set is printed.
 */
#include "catalogaccess.h"
#include "cliengine.h"
#include "commandargs.h"
#include "commands.h"
#include "trendjson.h"

#include <vorna/analysis/settings.h>
#include <vorna/common/decimal.h>
#include <vorna/store/trendquery.h>

#include <cmath>

namespace vorna::cli {
namespace {

// The option names the command accepts, and the usage text printed for --help and attached to
// every usage error raised here.
const CommandSyntax TREND_SYNTAX{
    {QStringLiteral("train"), QStringLiteral("channel"), QStringLiteral("metric"),
     QStringLiteral("mode"), QStringLiteral("load")},
    0,
    QStringLiteral(
        "Использование: vorna-cli [--root ПАПКА] trend --train \"ТЭ10 1234\" --channel \"A 3\"\n"
        "                 [--metric v_rms] [--mode РЕЖИМ] [--load НАГРУЗКА]\n"
        "Тренд уровня одного канала тепловоза по каталогу (сначала в каталог вносится\n"
        "новое из папки данных): точки по дате и ряды по режимам работы с базовым\n"
        "уровнем, уровнями предупреждения и тревоги, скоростью роста и прогнозом.\n"
        "--metric   v_rms (по умолчанию), a_rms, a_peak, crest, kurtosis; для тахометра\n"
        "           (--channel \"Коленвал 1\") rpm_mean, он же по умолчанию\n"
        "--mode, --load  только точки и ряд этого режима работы и нагрузки\n"
        "В стандартный вывод — JSON {train, channel, metric, unit, points, series}.\n"
        "Код выхода 0; 1 если тепловоза или канала нет в каталоге или каталог\n"
        "недоступен; 2 при неверных параметрах.\n")};

// Equal within a relative tolerance of 1e-9 of b, but never tighter than 1e-9 absolute: for b =
// 100 the allowed gap is 1e-7, for b = 0.5 it is 1e-9. This lets a typed --load 100 match a stored
// 100.0000000001.
bool same_number(double a, double b) {
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b));
}

}  // namespace

int run_trend(const CommandContext& context, const QStringList& args) {
    const CommandArgs parsed = parse_command_args(args, TREND_SYNTAX);
    if (parsed.help) {
        write_text(stdout, TREND_SYNTAX.usage);
        return EXIT_SUCCESS_CODE;
    }
    const QString train = parsed.required(QStringLiteral("train"), TREND_SYNTAX);
    // simplified trims and collapses whitespace, so " A  3 " becomes "A 3" before it is parsed or
    // compared.
    QString channel = parsed.required(QStringLiteral("channel"), TREND_SYNTAX).simplified();
    // "A3" and "B 8" name board channels too; print them as the legend does.
    const auto board_channel = analysis::parse_channel_name(channel.toStdString());
    // Only names that parse as board channels are respelled; anything else, such as a tachometer
    // name, is looked up as typed.
    if (board_channel) {
        channel = QString::fromStdString(
            analysis::channel_name(board_channel->first, board_channel->second));
    }
    // A tachometer's trend is of its speed unless told otherwise.
    const catalog::Metric metric = metric_option(
        parsed, TREND_SYNTAX, board_channel ? catalog::Metric::v_rms : catalog::Metric::rpm_mean);
    std::optional<QString> mode;
    if (const auto it = parsed.options.find(QStringLiteral("mode")); it != parsed.options.end()) {
        mode = *it;
    }
    std::optional<double> load;
    if (const auto it = parsed.options.find(QStringLiteral("load")); it != parsed.options.end()) {
        // parse_decimal gives nothing for text that is not a number, which is a usage error rather
        // than a catalog failure.
        load = parse_decimal(*it);
        if (!load) {
            throw UsageError(QStringLiteral("Нагрузка должна быть числом: %1").arg(*it),
                             TREND_SYNTAX.usage);
        }
    }
    // Started only after every option has been checked, so bad arguments fail before any engine
    // work.
    start_engine(context.root, QStringLiteral("trend"));

    const auto catalog = updated_catalog(context.root);
    // No catalog means it could not be brought up to date; the failure code is returned without a
    // message from this command.
    if (!catalog) {
        return EXIT_FAILURE_CODE;
    }
    try {
        const auto locomotive = store::find_locomotive(*catalog, train);
        if (!locomotive) {
            return fail(QStringLiteral("Тренд не построен"),
                        QStringLiteral("тепловоза %1 нет в каталоге").arg(train.simplified()));
        }
        const store::TrendContext trend_context = store::TrendContext::current();
        const store::TrendSet set =
            store::load_trends(*catalog, metric, trend_context, locomotive, channel);
        // An empty set means the locomotive has no trend for this channel and metric.
        if (set.trends.empty()) {
            return fail(
                QStringLiteral("Тренд не построен"),
                QStringLiteral("у тепловоза %1 нет канала %2 с величиной %3")
                    .arg(store::locomotive_text(*locomotive), channel, store::metric_name(metric)));
        }
        // With neither option every condition passes. A missing working mode compares as an empty
        // string; with --load, a condition without a load level never matches.
        const auto keep = [&mode, &load](const trends::Condition& condition) {
            if (mode && condition.working_mode.value_or(std::string()) != mode->toStdString()) {
                return false;
            }
            return !load || (condition.load_level && same_number(*condition.load_level, *load));
        };
        const QString unit = store::metric_unit(metric, trend_context.analysis.unit);
        // Only the first trend of the set is printed.
        write_text(stdout,
                   QString::fromUtf8(trend_json(set, set.trends.front(), unit, keep).text()));
    } catch (const std::exception& error) {
        return fail(QStringLiteral("Тренд не построен"), QString::fromUtf8(error.what()));
    }
    return EXIT_SUCCESS_CODE;
}

}  // namespace vorna::cli

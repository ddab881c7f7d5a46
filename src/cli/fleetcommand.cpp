/*
 * Prints the fleet list from the catalogue as a JSON array, optionally filtered to one train type.
 * The catalogue comes from updated_catalog; rows come from store::fleet_list with the current
 * trend context. fleet_json turns each row into an object. The type filter is applied here, after
 * the query. Exceptions from the query or the JSON building end the command through fail().
 */
#include "catalogaccess.h"
#include "cliengine.h"
#include "commandargs.h"
#include "commands.h"
#include "jsonwriter.h"

#include <vorna/store/fleetquery.h>

namespace vorna::cli {
namespace {

// Only --type takes a value, and there are no positionals.
const CommandSyntax FLEET_SYNTAX{
    {QStringLiteral("type")},
    0,
    QStringLiteral(
        "Использование: vorna-cli [--root ПАПКА] fleet [--type СЕРИЯ]\n"
        "Парк тепловозов по каталогу (сначала в каталог вносится новое из папки данных):\n"
        "каждый тепловоз с числом сборов, последним сбором и худшим состоянием последних\n"
        "точек СКЗ скорости по всем каналам; сначала тревоги, затем предупреждения.\n"
        "--type   только тепловозы этой серии (\"ТЭ10М\")\n"
        "В стандартный вывод — JSON-массив {train, collections, last_date_time,\n"
        "last_mileage, state, warnings, alarms}: warnings и alarms — число каналов,\n"
        "последняя точка которых в этом состоянии.\n"
        "Код выхода 0; 1 если каталог недоступен; 2 при неверных параметрах.\n")};

// The filter is an exact comparison with the trimmed --type text. A row without a last collection
// time gets an empty Json() for last_date_time instead of an ISO string.
Json fleet_json(const std::vector<store::FleetRow>& rows, const std::optional<QString>& type) {
    Json out = Json::array();
    for (const store::FleetRow& row : rows) {
        if (type && row.locomotive.train_type != *type) {
            continue;
        }
        Json item = Json::object();
        item.add(QStringLiteral("train"), store::locomotive_text(row.locomotive));
        item.add(QStringLiteral("collections"), row.collections);
        item.add(QStringLiteral("last_date_time"),
                 row.last_date_time ? Json(row.last_date_time->toString(Qt::ISODate)) : Json());
        item.add(QStringLiteral("last_mileage"), Json::optional(row.last_mileage));
        item.add(QStringLiteral("state"), store::state_label(row.state));
        item.add(QStringLiteral("warnings"), row.warnings);
        item.add(QStringLiteral("alarms"), row.alarms);
        out.append(std::move(item));
    }
    return out;
}

}  // namespace

int run_fleet(const CommandContext& context, const QStringList& args) {
    const CommandArgs parsed = parse_command_args(args, FLEET_SYNTAX);
    if (parsed.help) {
        write_text(stdout, FLEET_SYNTAX.usage);
        return EXIT_SUCCESS_CODE;
    }
    std::optional<QString> type;
    if (const auto it = parsed.options.find(QStringLiteral("type")); it != parsed.options.end()) {
        // The value is trimmed, so a whitespace-only --type is rejected just like an empty one.
        type = it->trimmed();
        if (type->isEmpty()) {
            throw UsageError(QStringLiteral("Параметру --type нужно значение"), FLEET_SYNTAX.usage);
        }
    }
    start_engine(context.root, QStringLiteral("fleet"));

    const auto catalog = updated_catalog(context.root);
    // 1 is returned without a line of its own here.
    if (!catalog) {
        return EXIT_FAILURE_CODE;
    }
    // Output is written only after the whole array is built, so a failure never leaves partial
    // JSON on standard output.
    try {
        const std::vector<store::FleetRow> rows =
            store::fleet_list(*catalog, store::TrendContext::current());
        write_text(stdout, QString::fromUtf8(fleet_json(rows, type).text()));
    } catch (const std::exception& error) {
        return fail(QStringLiteral("Список парка не составлен"), QString::fromUtf8(error.what()));
    }
    return EXIT_SUCCESS_CODE;
}

}  // namespace vorna::cli

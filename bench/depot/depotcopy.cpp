#include "depot/depotcopy.h"

#include <vorna/catalog/pgcatalog.h>
#include <vorna/catalog/pgconnection.h>

#include <QHash>

#include <limits>
#include <optional>

namespace vorna::bench {
namespace {

// NULL is NaN for a level and absent for an optional, as the catalogue reads them.
double level(const QVariant& value) {
    return value.isNull() ? std::numeric_limits<double>::quiet_NaN() : value.toDouble();
}

std::optional<double> optional(const QVariant& value) {
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}

}  // namespace

int copy_catalogue(catalog::PgCatalog& from, catalog::PgConnection& rows, catalog::Catalog& to) {
    std::vector<catalog::FileRecord> records = from.records();
    QHash<QString, std::size_t> by_path;
    by_path.reserve(static_cast<qsizetype>(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i) {
        by_path.insert(records[i].path, i);
    }
    QSqlQuery channels = rows.prepare(QStringLiteral(
        "SELECT p.path, x.side, x.channel, x.name, x.a_rms, x.a_peak, x.crest, x.kurtosis,"
        " x.v_rms, x.zone FROM paths p JOIN channels x ON x.collection_id = p.collection_id"
        " ORDER BY p.path, x.side, x.channel"));
    rows.exec(channels);
    while (channels.next()) {
        const auto it = by_path.constFind(channels.value(0).toString());
        if (it == by_path.constEnd()) {
            continue;
        }
        records[*it].channels.push_back(
            {channels.value(1).toInt(), channels.value(2).toInt(), channels.value(3).toString(),
             level(channels.value(4)), level(channels.value(5)), level(channels.value(6)),
             level(channels.value(7)), level(channels.value(8)), channels.value(9).toString()});
    }
    QSqlQuery tachometers = rows.prepare(QStringLiteral(
        "SELECT p.path, x.idx, x.name, x.side, x.channel, x.rpm_mean, x.rpm_min, x.rpm_max,"
        " x.revolutions FROM paths p JOIN tachometers x ON x.collection_id = p.collection_id"
        " ORDER BY p.path, x.idx"));
    rows.exec(tachometers);
    while (tachometers.next()) {
        const auto it = by_path.constFind(tachometers.value(0).toString());
        if (it == by_path.constEnd()) {
            continue;
        }
        records[*it].tachometers.push_back(
            {tachometers.value(1).toInt(), tachometers.value(2).toString(),
             tachometers.value(3).toInt(), tachometers.value(4).toInt(),
             optional(tachometers.value(5)), optional(tachometers.value(6)),
             optional(tachometers.value(7)), tachometers.value(8).toInt()});
    }
    for (const catalog::FileRecord& record : records) {
        to.put(record);
    }
    return static_cast<int>(records.size());
}

}  // namespace vorna::bench

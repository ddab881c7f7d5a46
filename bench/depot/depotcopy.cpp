/*
 * Copies the server catalogue into another Catalog as cataloguing would write it. The records come
 * from records(), and their channel and tachometer rows are filled in from two queries over the
 * whole database. by_path maps a path to the record's index, so each joined row finds its record
 * directly. Each record is then put on its own.
 */
#include "depot/depotcopy.h"

#include <vorna/catalog/pgcatalog.h>
#include <vorna/catalog/pgconnection.h>
#include <vorna/catalog/recordrows.h>

#include <QHash>

namespace vorna::bench {

int copy_catalogue(catalog::PgCatalog& from, catalog::PgConnection& rows, catalog::Catalog& to) {
    std::vector<catalog::FileRecord> records = from.records();
    QHash<QString, std::size_t> by_path;
    by_path.reserve(static_cast<qsizetype>(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i) {
        // If two records shared a path, the later index would win.
        by_path.insert(records[i].path, i);
    }
    QSqlQuery channels = rows.prepare(QStringLiteral(
        "SELECT p.path, x.side, x.channel, x.name, x.a_rms, x.a_peak, x.crest, x.kurtosis,"
        " x.v_rms, x.zone FROM paths p JOIN channels x ON x.collection_id = p.collection_id"
        " ORDER BY p.path, x.side, x.channel"));
    rows.exec(channels);
    while (channels.next()) {
        const auto it = by_path.constFind(channels.value(0).toString());
        // A row whose path has no record in `records` is dropped.
        if (it == by_path.constEnd()) {
            continue;
        }
        // The rest of the row as the catalogue reads a collection's channels.
        catalog::record_rows::Columns columns(channels, 1);
        records[*it].channels.push_back(catalog::record_rows::read_channel(columns));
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
        catalog::record_rows::Columns columns(tachometers, 1);
        records[*it].tachometers.push_back(catalog::record_rows::read_tachometer(columns));
    }
    // Records are put only after both queries are done, so each put carries its full channels and
    // tachometers.
    for (const catalog::FileRecord& record : records) {
        to.put(record);
    }
    // The count includes records that got no channel or tachometer rows.
    return static_cast<int>(records.size());
}

}  // namespace vorna::bench

/*
 * Compares the rows the bulk load left for some collections with the rows PgCatalog::put writes
 * for the same records. rows_of renders every row of the tables tied to the given paths as one
 * JSON text each, in a fixed order. check_rows_as_put takes those texts, reads each record back,
 * removes and puts them all, then takes the texts again. The two lists are compared position by
 * position, so both takes must run the same queries in the same order.
 */
#include "depot/depotcheck.h"

#include <vorna/catalog/pgcatalog.h>
#include <vorna/catalog/pgconnection.h>

#include <vector>

namespace vorna::bench {
namespace {

// Every row that belongs to the collections of `paths`, one text each, in a
// fixed order; ids are left out (a new put makes new ones).
QStringList rows_of(catalog::PgConnection& connection, const QStringList& paths) {
    // `path` is a copy, so doubling its single quotes leaves `paths` unchanged; a'b becomes
    // 'a''b'.
    QStringList quoted;
    for (QString path : paths) {
        quoted << u'\'' + path.replace(u'\'', QLatin1String("''")) + u'\'';
    }
    // Every query below filters by these collection ids, so rows of other collections never enter
    // the comparison.
    const QString keys = QStringLiteral("(SELECT collection_id FROM paths WHERE path IN (%1))")
                             .arg(quoted.join(u','));
    // Ids are dropped from each row because put assigns new ones. Rows are prefixed and ordered by
    // the collection's sha256 instead. The paths rows also drop 'seen', which a new put changes.
    const QString tables[] = {
        QStringLiteral("SELECT (to_jsonb(k) - 'id')::text FROM collection_keys k"
                       " WHERE k.id IN %1 ORDER BY k.sha256"),
        QStringLiteral("SELECT (to_jsonb(p) - 'collection_id' - 'seen')::text FROM paths p"
                       " WHERE p.collection_id IN %1 ORDER BY p.path"),
        QStringLiteral("SELECT k.sha256 || (to_jsonb(c) - 'id')::text FROM collections c"
                       " JOIN collection_keys k ON k.id = c.id WHERE c.id IN %1 ORDER BY k.sha256"),
        QStringLiteral("SELECT k.sha256 || (to_jsonb(x) - 'collection_id')::text FROM channels x"
                       " JOIN collection_keys k ON k.id = x.collection_id"
                       " WHERE x.collection_id IN %1 ORDER BY k.sha256, x.side, x.channel"),
        QStringLiteral("SELECT k.sha256 || (to_jsonb(x) - 'collection_id')::text FROM tachometers x"
                       " JOIN collection_keys k ON k.id = x.collection_id"
                       " WHERE x.collection_id IN %1 ORDER BY k.sha256, x.idx"),
        QStringLiteral(
            "SELECT k.sha256 || (to_jsonb(x) - 'collection_id')::text FROM series_points x"
            " JOIN collection_keys k ON k.id = x.collection_id"
            " WHERE x.collection_id IN %1 ORDER BY k.sha256, x.series, x.position"),
    };
    // Rows are appended table by table, so position i means the same row in both takes as long as
    // the counts agree.
    QStringList out;
    for (const QString& sql : tables) {
        // Each %1 becomes the id subquery with the literals already in it, so the prepared query
        // binds no values.
        QSqlQuery query = connection.prepare(sql.arg(keys));
        connection.exec(query);
        while (query.next()) {
            out << query.value(0).toString();
        }
    }
    return out;
}

}  // namespace

QString check_rows_as_put(catalog::PgCatalog& catalog, catalog::PgConnection& rows,
                          const QStringList& paths) {
    const QStringList before = rows_of(rows, paths);
    std::vector<catalog::FileRecord> records;
    for (const QString& path : paths) {
        // Every record is read before anything is removed, so a missing path returns with the
        // catalogue untouched.
        std::optional<catalog::FileRecord> record = catalog.find(path);
        if (!record) {
            return QStringLiteral("no record of %1").arg(path);
        }
        records.push_back(std::move(*record));
    }
    // From here on the collections have new ids, which is why rows_of leaves ids out.
    catalog.remove(paths);
    for (const catalog::FileRecord& record : records) {
        catalog.put(record);
    }
    const QStringList after = rows_of(rows, paths);
    // A different count is reported alone, e.g. "1200 rows loaded, 1199 put".
    if (before.size() != after.size()) {
        return QStringLiteral("%1 rows loaded, %2 put").arg(before.size()).arg(after.size());
    }
    // Only the first differing row is returned, as the loaded text over the put one.
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (before[i] != after[i]) {
            return QStringLiteral("loaded %1\nput    %2").arg(before[i], after[i]);
        }
    }
    return {};
}

}  // namespace vorna::bench

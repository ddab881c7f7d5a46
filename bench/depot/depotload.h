#pragma once

// A depot's synthetic catalogue, written on the server in bulk by SQL
// (INSERT … SELECT over generate_series) rather than record by record: the
// same rows PgCatalog::put writes for a measurement file of two boards, 16
// channels and two tachometers, without the files.

#include <vorna/analysis/settings.h>

#include <QDate>

#include <functional>

namespace vorna::catalog {
class PgConnection;
}

namespace vorna::bench {

struct DepotShape {
    int locomotives = 500;
    int collections = 730;  // per locomotive, one a day up to `last_day`
    QDate last_day;
};

// The locomotives of the fleet: index i is (TYPES[i % 6], 1000 + i).
QString depot_train_type(int locomotive);
QString depot_train_serial(int locomotive);

// Locomotives whose channels A 3 and A 4 climb into zone D over their last
// 20 collections (an alarm), and whose A 5 rises by 2 mm/s over its last 10
// (a warning).
bool depot_alarm_locomotive(int locomotive);
bool depot_warning_locomotive(int locomotive);

// Writes the fleet into an empty catalogue of the current schema: every
// month's partitions through vorna_month_partitions, then collection_keys,
// paths, collections, channels and tachometers month by month, in the order
// the collections were taken (as an ingester would have written them), then
// moves the identity past the ids used and runs ANALYZE. Levels and zones are
// those `settings` would give. `progress` hears each month done.
void load_depot(catalog::PgConnection& connection, const DepotShape& shape,
                const analysis::Settings& settings,
                const std::function<void(const QDate& month)>& progress = {});

}  // namespace vorna::bench

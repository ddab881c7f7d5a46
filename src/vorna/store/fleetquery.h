#pragma once

#include "trendquery.h"

#include <vorna/catalog/catalog.h>
#include <vorna/trends/state.h>

#include <QDateTime>

#include <optional>
#include <vector>

// The depot's view of its fleet: every catalogued locomotive with its latest
// collection and how its channels stand now.
namespace vorna::store {

struct FleetRow {
    catalog::Locomotive locomotive;
    int collections = 0;
    std::optional<QDateTime> last_date_time;
    std::optional<double> last_mileage;  // of the latest collection
    // The worst state of the latest points of all its channels' v_rms series:
    // a condition the locomotive has not run in lately still counts with its
    // last point, as on the channel buttons of Тренды.
    trends::State state = trends::State::None;
    // Channels whose newest v_rms point (see fleet_list) is in warning, in alarm.
    int warnings = 0;
    int alarms = 0;
};

// Every locomotive of the catalogue, worst first: by state (alarm, warning,
// normal, none), then by alarms and warnings, descending, then by its text
// ("ТЭ10 1234"). A channel counts in `warnings` or `alarms` by its newest
// point over all its series: the point of its latest collection, whatever
// condition that ran in (on a tie in time, that of the last path).
// So `state` can be worse than the counts tell when an older condition's
// series ended in alarm and the channel has since been collected under
// another. A few queries, none of which reads the fleet's history. Throws
// catalog::CatalogError.
std::vector<FleetRow> fleet_list(catalog::Catalog& catalog, const TrendContext& context);

}  // namespace vorna::store

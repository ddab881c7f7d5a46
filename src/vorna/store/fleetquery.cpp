#include "fleetquery.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>

namespace vorna::store {

using trends::State;

std::vector<FleetRow> fleet_list(catalog::Catalog& catalog, const TrendContext& context) {
    std::vector<FleetRow> rows;
    std::map<catalog::Locomotive, std::size_t> row_of;
    const std::vector<catalog::LocomotiveRecord> records = catalog.locomotives();
    for (const catalog::LocomotiveRecord& record : records) {
        row_of.emplace(record.locomotive, rows.size());
        rows.push_back({record.locomotive, record.collections, record.last_date_time,
                        record.last_mileage, State::None, 0, 0});
    }
    // One pass over the whole fleet rather than a query per locomotive: a
    // depot's catalogue holds hundreds of them. Only the newest state of
    // each series counts here, so their history is not read.
    const TrendSet set = load_latest(catalog, catalog::Metric::v_rms, context, &records);
    for (const ChannelTrend& channel : set.trends) {
        const auto it = row_of.find(channel.locomotive);
        if (it == row_of.end() || channel.trend.points.empty()) {
            continue;
        }
        FleetRow& row = rows[it->second];
        row.state = std::max(row.state, latest_state(channel.trend));
        // The trend's points are in date order over all its conditions.
        const State newest = channel.trend.states.back();
        row.warnings += newest == State::Warning ? 1 : 0;
        row.alarms += newest == State::Alarm ? 1 : 0;
    }
    // Texts are made once, not at every comparison.
    std::vector<QString> texts;
    texts.reserve(rows.size());
    for (const FleetRow& row : rows) {
        texts.push_back(locomotive_text(row.locomotive));
    }
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto worst_first = [&rows](std::size_t i) {
        return std::tuple(-static_cast<int>(rows[i].state), -rows[i].alarms, -rows[i].warnings);
    };
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto ka = worst_first(a);
        const auto kb = worst_first(b);
        return ka != kb ? ka < kb : texts[a] < texts[b];
    });
    std::vector<FleetRow> sorted;
    sorted.reserve(rows.size());
    for (const std::size_t i : order) {
        sorted.push_back(std::move(rows[i]));
    }
    return sorted;
}

}  // namespace vorna::store

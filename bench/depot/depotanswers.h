#pragma once

// The depot's answers as JSON text, to compare what two catalogues give: a
// difference anywhere (an order, a date-time, the last bit of a level) shows.

#include <vorna/store/fleetquery.h>
#include <vorna/store/trendquery.h>

#include <QByteArray>
#include <QString>

#include <vector>

namespace vorna::bench {

QByteArray fleet_json(const std::vector<store::FleetRow>& rows);
QByteArray attention_json(const std::vector<store::AttentionItem>& items);
// Every trend of the set: its points (date-time, file, mileage, value,
// condition, state) and each series' baseline, levels and rate.
QByteArray trends_json(const store::TrendSet& set);

// Where two texts first differ, with a little of each around it; empty when
// they are equal.
QString first_difference(const QByteArray& a, const QByteArray& b);

}  // namespace vorna::bench

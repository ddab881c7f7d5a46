#pragma once

#include "catalog.h"

#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <optional>
#include <vector>

// How both backends lay a record's values out in their rows: the same
// columns in the same order, so that a value comes back from either exactly
// as it was put (see sqlvalues.h).
namespace vorna::catalog::record_rows {

// Binds the positional values of a statement, in order, from `first`.
void bind_all(QSqlQuery& query, std::initializer_list<QVariant> values, int first = 0);
void bind_all(QSqlQuery& query, const std::vector<QVariant>& values, int first = 0);

// The columns of the current row, one after the other.
class Columns {
public:
    explicit Columns(const QSqlQuery& query, int first = 0) : query_(query), next_(first) {}
    QVariant next() { return query_.value(next_++); }

private:
    const QSqlQuery& query_;
    int next_;
};

// The record's attributes, levels settings and sample rate: readable,
// date_time, number_of_samples, train_type, train_serial, mileage,
// working_mode, load_level, technical_condition, unit_a_date_time,
// unit_a_date_time_error, sides, e_mark, damaged, levels_unit,
// levels_band_low, levels_band_high, levels_block, levels_key, sample_rate.
std::vector<QVariant> attribute_values(const FileRecord& record);
void read_attributes(Columns& columns, FileRecord& record);

// side, channel, name, a_rms, a_peak, crest, kurtosis, v_rms, zone.
std::vector<QVariant> channel_values(const ChannelRecord& channel);
ChannelRecord read_channel(Columns& columns);

// idx, name, side, channel, rpm_mean, rpm_min, rpm_max, revolutions.
std::vector<QVariant> tachometer_values(const TachometerRecord& tachometer);
TachometerRecord read_tachometer(Columns& columns);

// The rows trends read, in the columns both backends select:
// train_type, train_serial, collections, last date_time, last mileage.
LocomotiveRecord read_locomotive(Columns& columns);
// id, path, train_type, train_serial, date_time, mileage, working_mode,
// load_level; nothing for a date-time that cannot be read.
std::optional<CollectionRecord> read_collection(Columns& columns);
// collection id, channel (or tachometer) name, value; nothing for a value
// that was not computed (NULL, or a speed kept as NaN).
std::optional<LevelRow> read_level_row(Columns& columns);
// Binds a trend query's filters, in order: the locomotive's type and
// serial, then the channel.
void bind_filters(QSqlQuery& query, const std::optional<Locomotive>& locomotive,
                  const std::optional<QString>& channel = std::nullopt);

// The column of a metric (in channels, or tachometers for rpm_mean); only
// these names ever reach an SQL text.
QString metric_column(Metric metric);

}  // namespace vorna::catalog::record_rows

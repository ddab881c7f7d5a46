/*
 * Turns catalogue records into lists of positional query values and reads them back from result
 * rows, one column at a time through Columns::next(). Each value list and each reader follows a
 * fixed column order that must match the order of the statements' placeholders and SELECT lists:
 * attribute_values and read_attributes cover a collection's columns from readable to sample_rate,
 * and the channel and tachometer pairs cover those tables' columns. The remaining readers and
 * bind_filters serve the trend queries, and metric_column supplies the column name that those
 * queries splice into their SQL text.
 */
#include "recordrows.h"

#include "sqlvalues.h"

#include <cmath>

namespace vorna::catalog::record_rows {

using namespace sql_values;

// Binds each value to the next positional placeholder, counting up from first: with first 2 and
// three values, placeholders 2, 3 and 4 are filled.
void bind_all(QSqlQuery& query, std::initializer_list<QVariant> values, int first) {
    for (const QVariant& value : values) {
        query.bindValue(first++, value);
    }
}

// The vector form takes lists built step by step, such as series_ends' values, where the head
// count is only added when it is positive.
void bind_all(QSqlQuery& query, const std::vector<QVariant>& values, int first) {
    for (const QVariant& value : values) {
        query.bindValue(first++, value);
    }
}

// Twenty values, in the order of INSERT_COLLECTION's columns after id and taken; adding or moving
// a column means changing this list, read_attributes and the statements together.
std::vector<QVariant> attribute_values(const FileRecord& record) {
    const std::optional<LevelsSettings>& levels = record.levels;
    // A null that is typed as double, so the band columns still get a double NULL when there are
    // no levels; block gets an int NULL in the same way.
    const QVariant no_double(QMetaType::fromType<double>());
    return {QVariant(record.readable),
            from_optional_date_time(record.date_time),
            from_optional_int64(record.number_of_samples),
            from_optional_text(record.train_type),
            from_optional_text(record.train_serial),
            from_optional_double(record.mileage),
            from_optional_text(record.working_mode),
            from_optional_double(record.load_level),
            from_optional_text(record.technical_condition),
            from_optional_date_time(record.unit_a_date_time),
            from_text(record.unit_a_date_time_error),
            from_text(record.sides),
            QVariant(record.e_mark),
            from_optional_text(record.damaged),
            from_optional_text(levels ? std::optional(levels->unit) : std::nullopt),
            levels ? from_level(levels->band_low) : no_double,
            levels ? from_level(levels->band_high) : no_double,
            levels ? QVariant(levels->block) : QVariant(QMetaType::fromType<int>()),
            from_optional_text(levels ? std::optional(levels->key) : std::nullopt),
            from_level(record.sample_rate)};
}

// Reads the same twenty columns in the same order that attribute_values writes them, starting
// wherever the caller's Columns cursor stands.
void read_attributes(Columns& columns, FileRecord& record) {
    record.readable = columns.next().toBool();
    record.date_time = to_optional_date_time(columns.next());
    record.number_of_samples = to_optional_int64(columns.next());
    record.train_type = to_optional_text(columns.next());
    record.train_serial = to_optional_text(columns.next());
    record.mileage = to_optional_double(columns.next());
    record.working_mode = to_optional_text(columns.next());
    record.load_level = to_optional_double(columns.next());
    record.technical_condition = to_optional_text(columns.next());
    record.unit_a_date_time = to_optional_date_time(columns.next());
    record.unit_a_date_time_error = to_text(columns.next());
    record.sides = to_text(columns.next());
    record.e_mark = columns.next().toBool();
    record.damaged = to_optional_text(columns.next());
    // All five level columns are taken even when there are no levels, so the cursor always ends on
    // sample_rate.
    const QVariant unit = columns.next();
    const QVariant band_low = columns.next();
    const QVariant band_high = columns.next();
    const QVariant block = columns.next();
    const QVariant key = columns.next();
    // Levels were computed exactly when their key is there.
    if (!key.isNull()) {
        record.levels = LevelsSettings{to_text(unit), to_level(band_low), to_level(band_high),
                                       block.toInt(), to_text(key)};
    }
    record.sample_rate = to_level(columns.next());
}

std::vector<QVariant> channel_values(const ChannelRecord& channel) {
    return {QVariant(channel.side),       QVariant(channel.channel),  from_text(channel.name),
            from_level(channel.a_rms),    from_level(channel.a_peak), from_level(channel.crest),
            from_level(channel.kurtosis), from_level(channel.v_rms),  from_text(channel.zone)};
}

ChannelRecord read_channel(Columns& columns) {
    ChannelRecord channel;
    channel.side = columns.next().toInt();
    channel.channel = columns.next().toInt();
    channel.name = to_text(columns.next());
    channel.a_rms = to_level(columns.next());
    channel.a_peak = to_level(columns.next());
    channel.crest = to_level(columns.next());
    channel.kurtosis = to_level(columns.next());
    channel.v_rms = to_level(columns.next());
    channel.zone = to_text(columns.next());
    return channel;
}

std::vector<QVariant> tachometer_values(const TachometerRecord& tachometer) {
    return {QVariant(tachometer.index),
            from_text(tachometer.name),
            QVariant(tachometer.side),
            QVariant(tachometer.channel),
            from_optional_double(tachometer.rpm_mean),
            from_optional_double(tachometer.rpm_min),
            from_optional_double(tachometer.rpm_max),
            QVariant(tachometer.revolutions)};
}

TachometerRecord read_tachometer(Columns& columns) {
    TachometerRecord tachometer;
    tachometer.index = columns.next().toInt();
    tachometer.name = to_text(columns.next());
    tachometer.side = columns.next().toInt();
    tachometer.channel = columns.next().toInt();
    tachometer.rpm_mean = to_optional_double(columns.next());
    tachometer.rpm_min = to_optional_double(columns.next());
    tachometer.rpm_max = to_optional_double(columns.next());
    tachometer.revolutions = columns.next().toInt();
    return tachometer;
}

// Reads SELECT_LOCOMOTIVES' columns in order: type, serial, count, latest date-time and mileage.
// The type goes into its own variable so that it is read before the serial.
LocomotiveRecord read_locomotive(Columns& columns) {
    LocomotiveRecord record;
    const QString type = to_text(columns.next());
    record.locomotive = {type, to_text(columns.next())};
    record.collections = columns.next().toInt();
    record.last_date_time = to_optional_date_time(columns.next());
    record.last_mileage = to_optional_double(columns.next());
    return record;
}

// Reads the eight columns shared by select_collections and SELECT_COLLECTIONS_OF_IDS. It gives
// nullopt when the date-time is null or invalid, and callers skip such rows.
std::optional<CollectionRecord> read_collection(Columns& columns) {
    CollectionRecord record;
    record.id = columns.next().toLongLong();
    record.path = to_text(columns.next());
    const QString type = to_text(columns.next());
    record.locomotive = {type, to_text(columns.next())};
    record.date_time = to_optional_date_time(columns.next()).value_or(QDateTime());
    record.mileage = to_optional_double(columns.next());
    record.working_mode = to_optional_text(columns.next());
    record.load_level = to_optional_double(columns.next());
    if (!record.date_time.isValid()) {
        return std::nullopt;
    }
    return record;
}

// Reads select_level_rows' three columns: the collection id, the channel or tachometer name, and
// the metric value.
std::optional<LevelRow> read_level_row(Columns& columns) {
    const qint64 collection = columns.next().toLongLong();
    const QString channel = columns.next().toString();
    // A speed that could not be had is kept as NaN.
    const std::optional<double> value = to_optional_double(columns.next());
    // Drops nulls, NaN and both infinities, so no stored NaN speed becomes a point of a trend.
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return LevelRow{collection, channel, *value};
}

// Fills placeholders from 0 in the order select_level_rows appends its filters. Both filters take
// 0 and 1 for the locomotive and 2 for the channel; a channel alone takes 0.
void bind_filters(QSqlQuery& query, const std::optional<Locomotive>& locomotive,
                  const std::optional<QString>& channel) {
    int position = 0;
    if (locomotive) {
        query.bindValue(position++, from_text(locomotive->train_type));
        query.bindValue(position++, from_text(locomotive->train_serial));
    }
    if (channel) {
        query.bindValue(position++, from_text(*channel));
    }
}

// Only these fixed names reach the SQL, because the callers insert the result with arg() rather
// than binding it.
QString metric_column(Metric metric) {
    switch (metric) {
        case Metric::a_rms:
            return QStringLiteral("a_rms");
        case Metric::a_peak:
            return QStringLiteral("a_peak");
        case Metric::crest:
            return QStringLiteral("crest");
        case Metric::kurtosis:
            return QStringLiteral("kurtosis");
        case Metric::v_rms:
            return QStringLiteral("v_rms");
        case Metric::rpm_mean:
            return QStringLiteral("rpm_mean");
    }
    // Reached only when a Metric value is none of the enumerators listed above.
    throw CatalogError("unknown metric");
}

}  // namespace vorna::catalog::record_rows

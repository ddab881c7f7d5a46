/*
 * Converts between a file's analysis results and its catalogue record and derives the settings key
 * stored with the levels. set_attributes and set_levels fill a record from a file's summary and
 * its levels; levels_of and summary_of rebuild those two from a record. The settings key decides
 * whether stored levels still match the current settings, so it has to change whenever any value
 * that affects a result changes.
 */
#include "catalogrecord.h"

#include <QFileInfo>

#include <limits>
#include <string>

namespace vorna::store {
namespace {

// Copies the view's bytes as UTF-8 with its explicit size, so the view does not need a terminating
// zero.
QString text(std::string_view view) {
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

// Shortest text that reads back as the same double.
QString exact(double value) {
    // Uses max_digits10 significant digits in 'g' form, so 0.1 prints as 0.10000000000000001 and
    // the key only changes when the double itself changes.
    return QString::number(value, 'g', std::numeric_limits<double>::max_digits10);
}

// Absent limits give "-", and present ones give "ab/bc/cd", so a missing limit set never collides
// with a real one.
QString limits_text(const std::optional<analysis::ZoneLimits>& limits) {
    if (!limits) {
        return QStringLiteral("-");
    }
    return QStringLiteral("%1/%2/%3").arg(exact(limits->ab), exact(limits->bc), exact(limits->cd));
}

}  // namespace

// Builds the key from the unit, band edges, block and global limits, then for each side its own
// limits followed by those of each of its channels, all joined with ';'. The returned struct keeps
// the plain unit, band and block next to that key, and catalogue comparisons use the whole struct.
catalog::LevelsSettings levels_settings(const analysis::Settings& settings) {
    QStringList key{text(analysis::unit_text(settings.unit)), exact(settings.band_low),
                    exact(settings.band_high), QString::number(settings.block),
                    limits_text(settings.limits)};
    for (int side = 0; side < analysis::SIDES; ++side) {
        key << limits_text(settings.side_limits[side]);
        for (int channel = 0; channel < analysis::CHANNELS_PER_SIDE; ++channel) {
            key << limits_text(settings.channel_limits[side][channel]);
        }
    }
    return {text(analysis::unit_text(settings.unit)), settings.band_low, settings.band_high,
            settings.block, key.join(u';')};
}

// Marks the record readable. e_mark is true when the file name without its last suffix ends in
// "_E", so "x_E.h5" is marked and "x_E1.h5" is not.
void set_attributes(catalog::FileRecord& record, const hdf::FileSummary& summary) {
    record.readable = true;
    record.date_time = summary.date_time;
    record.number_of_samples = summary.number_of_samples;
    record.train_type = summary.train_type;
    record.train_serial = summary.train_serial;
    record.mileage = summary.mileage;
    record.working_mode = summary.working_mode;
    record.load_level = summary.load_level;
    record.technical_condition = summary.technical_condition;
    record.unit_a_date_time = summary.unit_a_date_time;
    record.unit_a_date_time_error = summary.unit_a_date_time_error;
    record.e_mark = QFileInfo(record.path).completeBaseName().endsWith(QStringLiteral("_E"));
}

// Clears the old channel and tachometer rows first, so filling a reused record replaces its rows
// instead of adding to them.
void set_levels(catalog::FileRecord& record, const analysis::FileLevels& levels,
                const analysis::Settings& settings) {
    record.levels = levels_settings(settings);
    record.sample_rate = levels.sample_rate;
    record.channels.clear();
    record.tachometers.clear();
    bool sides[analysis::SIDES] = {false, false};
    for (const analysis::ChannelResult& channel : levels.channels) {
        // Side 0 counts as A and any other side counts as B.
        sides[channel.side == 0 ? 0 : 1] = true;
        record.channels.push_back(
            {channel.side, channel.channel, QString::fromStdString(channel.name),
             channel.levels.a_rms, channel.levels.a_peak, channel.levels.crest,
             channel.levels.kurtosis, channel.levels.v_rms,
             channel.zone ? QString(QChar::fromLatin1(analysis::zone_letter(*channel.zone)))
                          : QString()});
    }
    // Gives "A", "B", "AB", or empty when there are no channels.
    record.sides = QString(sides[0] ? QStringLiteral("A") : QString()) +
                   (sides[1] ? QStringLiteral("B") : QString());
    for (const analysis::TachometerResult& tachometer : levels.tachometers) {
        catalog::TachometerRecord row;
        row.index = tachometer.index;
        row.name = QString::fromStdString(tachometer.name);
        row.side = tachometer.side;
        row.channel = tachometer.channel;
        // A tachometer without a measured speed keeps the row's default rpm fields.
        if (tachometer.speed) {
            row.rpm_mean = tachometer.speed->rpm_mean;
            row.rpm_min = tachometer.speed->rpm_min;
            row.rpm_max = tachometer.speed->rpm_max;
            row.revolutions = tachometer.speed->revolutions;
        }
        record.tachometers.push_back(row);
    }
}

// Reverses set_levels. A missing sample count becomes 0.
analysis::FileLevels levels_of(const catalog::FileRecord& record) {
    analysis::FileLevels levels;
    levels.sample_rate = record.sample_rate;
    levels.number_of_samples = record.number_of_samples.value_or(0);
    for (const catalog::ChannelRecord& row : record.channels) {
        analysis::ChannelResult channel;
        channel.side = row.side;
        channel.channel = row.channel;
        channel.name = row.name.toStdString();
        channel.levels = {row.a_rms, row.a_peak, row.crest, row.kurtosis, row.v_rms};
        if (!row.zone.isEmpty()) {
            // The stored letter's offset from 'A' becomes the zone, so "C" reads back as zone 2.
            channel.zone = static_cast<analysis::Zone>(row.zone.front().toLatin1() - 'A');
        }
        levels.channels.push_back(std::move(channel));
    }
    for (const catalog::TachometerRecord& row : record.tachometers) {
        analysis::TachometerResult tachometer;
        tachometer.index = row.index;
        tachometer.name = row.name.toStdString();
        tachometer.side = row.side;
        tachometer.channel = row.channel;
        // The speed is rebuilt only when the mean is stored. A missing minimum or maximum then
        // reads as 0.0.
        if (row.rpm_mean) {
            tachometer.speed = analysis::ShaftSpeed{*row.rpm_mean, row.rpm_min.value_or(0.0),
                                                    row.rpm_max.value_or(0.0), row.revolutions};
        }
        levels.tachometers.push_back(std::move(tachometer));
    }
    return levels;
}

// Reverses set_attributes for the summary fields only. The readable flag and the e-mark stay in
// the record.
hdf::FileSummary summary_of(const catalog::FileRecord& record) {
    hdf::FileSummary summary;
    summary.date_time = record.date_time;
    summary.number_of_samples = record.number_of_samples;
    summary.train_type = record.train_type;
    summary.train_serial = record.train_serial;
    summary.mileage = record.mileage;
    summary.working_mode = record.working_mode;
    summary.load_level = record.load_level;
    summary.technical_condition = record.technical_condition;
    summary.unit_a_date_time = record.unit_a_date_time;
    summary.unit_a_date_time_error = record.unit_a_date_time_error;
    return summary;
}

}  // namespace vorna::store

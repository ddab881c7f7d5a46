/*
 * Builds the JSON the trend commands print: the --metric option, one channel's trend document and
 * the attention list. Absent optional values become JSON null, so every key is present in every
 * object. trend_json walks the trend's points and series in stored order and drops those whose
 * condition fails the caller's predicate. Each point is paired with its collection record and, by
 * index, its state.
 */
#include "trendjson.h"

#include <QDateTime>

#include <cmath>

namespace vorna::cli {
namespace {

QString date_time_text(const QDateTime& time) {
    return time.toString(Qt::ISODate);
}

// A projected time as the date it falls on; null beyond what a date can hold.
Json projected_date(const std::optional<double>& seconds) {
    // Times multiplied by 1000 then stay far below the qint64 range, about 9.2e18 milliseconds.
    constexpr double LIMIT = 1e13;  // about 300,000 years
    // NaN and infinite projections also give null.
    if (!seconds || !std::isfinite(*seconds) || std::abs(*seconds) > LIMIT) {
        return Json();
    }
    const QDateTime time =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(*seconds * 1000.0)));
    return Json(time.date().toString(Qt::ISODate));
}

// Null when the series has no baseline; otherwise its count, mean and sigma.
Json baseline_json(const std::optional<trends::Baseline>& baseline) {
    if (!baseline) {
        return Json();
    }
    Json out = Json::object();
    out.add(QStringLiteral("n"), baseline->n);
    out.add(QStringLiteral("mean"), baseline->mean);
    out.add(QStringLiteral("sigma"), baseline->sigma);
    return out;
}

}  // namespace

catalog::Metric metric_option(const CommandArgs& parsed, const CommandSyntax& syntax,
                              catalog::Metric fallback) {
    const auto it = parsed.options.find(QStringLiteral("metric"));
    // The fallback is used only when --metric is absent; a given name is always parsed, never
    // defaulted.
    if (it == parsed.options.end()) {
        return fallback;
    }
    const auto named = store::parse_metric(*it);
    if (!named) {
        throw UsageError(QStringLiteral("Неизвестная величина: %1").arg(*it), syntax.usage);
    }
    return *named;
}

Json working_mode_json(const trends::Condition& condition) {
    return condition.working_mode ? Json(QString::fromStdString(*condition.working_mode)) : Json();
}

Json load_level_json(const trends::Condition& condition) {
    return Json::optional(condition.load_level);
}

Json trend_json(const store::TrendSet& set, const store::ChannelTrend& channel, const QString& unit,
                const std::function<bool(const trends::Condition&)>& keep) {
    const trends::Trend& trend = channel.trend;
    Json out = Json::object();
    out.add(QStringLiteral("train"), store::locomotive_text(channel.locomotive));
    out.add(QStringLiteral("channel"), channel.channel);
    out.add(QStringLiteral("metric"), store::metric_name(set.metric));
    out.add(QStringLiteral("unit"), unit);
    Json points = Json::array();
    // An index loop because trend.states is read at the same index as trend.points, so states must
    // hold at least as many entries as points.
    for (std::size_t i = 0; i < trend.points.size(); ++i) {
        const trends::Point& point = trend.points[i];
        if (!keep(point.condition)) {
            continue;
        }
        // The collection record supplies the point's date and the file it came from.
        const catalog::CollectionRecord& collection = set.collection(point);
        Json item = Json::object();
        item.add(QStringLiteral("date_time"), date_time_text(collection.date_time));
        item.add(QStringLiteral("mileage"), Json::optional(point.mileage));
        item.add(QStringLiteral("value"), point.value);
        item.add(QStringLiteral("working_mode"), working_mode_json(point.condition));
        item.add(QStringLiteral("load_level"), load_level_json(point.condition));
        item.add(QStringLiteral("file"), collection.path);
        item.add(QStringLiteral("state"), store::state_label(trend.states[i]));
        points.append(std::move(item));
    }
    out.add(QStringLiteral("points"), std::move(points));
    Json series = Json::array();
    for (const trends::Series& s : trend.series) {
        if (!keep(s.condition)) {
            continue;
        }
        Json item = Json::object();
        item.add(QStringLiteral("working_mode"), working_mode_json(s.condition));
        item.add(QStringLiteral("load_level"), load_level_json(s.condition));
        // The size of the series' own point list, which the keep predicate does not filter.
        item.add(QStringLiteral("points"), static_cast<std::int64_t>(s.points.size()));
        item.add(QStringLiteral("baseline"), baseline_json(s.baseline));
        item.add(QStringLiteral("warning"), Json::optional(s.warning));
        item.add(QStringLiteral("alarm"), Json::optional(s.alarm));
        item.add(QStringLiteral("slope_per_1000km"), Json::optional(s.rate.per_1000km));
        item.add(QStringLiteral("slope_per_30days"), Json::optional(s.rate.per_30days));
        // A projection beyond the date limit or not finite prints as null rather than as a date.
        item.add(QStringLiteral("projected_date"), projected_date(s.rate.projected_time));
        item.add(QStringLiteral("projected_mileage"), Json::optional(s.rate.projected_mileage));
        series.append(std::move(item));
    }
    out.add(QStringLiteral("series"), std::move(series));
    return out;
}

// One object per attention item, in the order given.
Json attention_json(const std::vector<store::AttentionItem>& items) {
    Json out = Json::array();
    for (const store::AttentionItem& entry : items) {
        Json item = Json::object();
        item.add(QStringLiteral("train"), store::locomotive_text(entry.locomotive));
        item.add(QStringLiteral("channel"), entry.channel);
        item.add(QStringLiteral("metric"), store::metric_name(entry.metric));
        item.add(QStringLiteral("working_mode"), working_mode_json(entry.condition));
        item.add(QStringLiteral("load_level"), load_level_json(entry.condition));
        item.add(QStringLiteral("state"), store::state_label(entry.state));
        item.add(QStringLiteral("value"), entry.value);
        item.add(QStringLiteral("level"), entry.level);
        item.add(QStringLiteral("ratio"), entry.ratio);
        item.add(QStringLiteral("date_time"), date_time_text(entry.date_time));
        item.add(QStringLiteral("file"), entry.file);
        out.append(std::move(item));
    }
    return out;
}

}  // namespace vorna::cli

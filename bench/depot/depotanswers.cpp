/*
 * Turns the fleet list, attention list and trend answers into compact JSON, so that two backends'
 * answers, or two ways of reaching one answer, can be compared byte for byte. Each entry becomes
 * an object with fixed keys, and items stay in the order the answers give them, so a different
 * order counts as a difference. Absent values become JSON null, times are written as ISO text with
 * milliseconds, and states are written as their labels. first_difference then finds where two such
 * texts part and shows the bytes around that place.
 */
#include "depot/depotanswers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace vorna::bench {
namespace {

// Doubles as Qt writes them in JSON: the shortest text that reads back to
// the same bits.
QJsonValue optional(const std::optional<double>& value) {
    return value ? QJsonValue(*value) : QJsonValue();
}

QJsonValue optional(const std::optional<QDateTime>& value) {
    // Milliseconds are kept, so two times that differ by less than a second still produce
    // different text.
    return value ? QJsonValue(value->toString(Qt::ISODateWithMs)) : QJsonValue();
}

QJsonValue state(trends::State value) {
    return store::state_label(value);
}

QJsonObject condition(const trends::Condition& condition) {
    // working_mode is a std::string that is present or absent; both fields become null when
    // absent.
    return {{QStringLiteral("working_mode"),
             condition.working_mode ? QJsonValue(QString::fromStdString(*condition.working_mode))
                                    : QJsonValue()},
            {QStringLiteral("load_level"), optional(condition.load_level)}};
}

QByteArray text(const QJsonArray& array) {
    // Compact output has no whitespace, so equal answers give equal bytes.
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

}  // namespace

QByteArray fleet_json(const std::vector<store::FleetRow>& rows) {
    QJsonArray out;
    for (const store::FleetRow& row : rows) {
        out.append(QJsonObject{{QStringLiteral("train"), store::locomotive_text(row.locomotive)},
                               {QStringLiteral("collections"), row.collections},
                               {QStringLiteral("last"), optional(row.last_date_time)},
                               {QStringLiteral("mileage"), optional(row.last_mileage)},
                               {QStringLiteral("state"), state(row.state)},
                               {QStringLiteral("warnings"), row.warnings},
                               {QStringLiteral("alarms"), row.alarms}});
    }
    return text(out);
}

QByteArray attention_json(const std::vector<store::AttentionItem>& items) {
    QJsonArray out;
    for (const store::AttentionItem& item : items) {
        out.append(QJsonObject{{QStringLiteral("train"), store::locomotive_text(item.locomotive)},
                               {QStringLiteral("channel"), item.channel},
                               {QStringLiteral("metric"), store::metric_name(item.metric)},
                               {QStringLiteral("condition"), condition(item.condition)},
                               {QStringLiteral("state"), state(item.state)},
                               {QStringLiteral("value"), item.value},
                               {QStringLiteral("level"), item.level},
                               {QStringLiteral("ratio"), item.ratio},
                               {QStringLiteral("date_time"), optional(item.date_time)},
                               {QStringLiteral("file"), item.file}});
    }
    return text(out);
}

QByteArray trends_json(const store::TrendSet& set) {
    QJsonArray out;
    for (const store::ChannelTrend& channel : set.trends) {
        const trends::Trend& trend = channel.trend;
        QJsonArray points;
        // Each point's state is trend.states[i], the state at the same index, and its time and
        // file come from set.collection(point).
        for (std::size_t i = 0; i < trend.points.size(); ++i) {
            const trends::Point& point = trend.points[i];
            const catalog::CollectionRecord& collection = set.collection(point);
            points.append(QJsonObject{
                {QStringLiteral("date_time"), collection.date_time.toString(Qt::ISODateWithMs)},
                {QStringLiteral("file"), collection.path},
                {QStringLiteral("time"), point.time},
                {QStringLiteral("day"), point.day},
                {QStringLiteral("mileage"), optional(point.mileage)},
                {QStringLiteral("value"), point.value},
                {QStringLiteral("condition"), condition(point.condition)},
                {QStringLiteral("state"), state(trend.states[i])}});
        }
        QJsonArray series;
        for (const trends::Series& one : trend.series) {
            QJsonArray indices;
            // A series refers to points by index into points above, written as qint64 since JSON
            // has no unsigned size type.
            for (const std::size_t i : one.points) {
                indices.append(static_cast<qint64>(i));
            }
            series.append(QJsonObject{
                {QStringLiteral("condition"), condition(one.condition)},
                {QStringLiteral("points"), indices},
                {QStringLiteral("baseline"),
                 one.baseline
                     ? QJsonValue(QJsonObject{{QStringLiteral("n"), one.baseline->n},
                                              {QStringLiteral("mean"), one.baseline->mean},
                                              {QStringLiteral("sigma"), one.baseline->sigma}})
                     : QJsonValue()},
                {QStringLiteral("warning"), optional(one.warning)},
                {QStringLiteral("alarm"), optional(one.alarm)},
                {QStringLiteral("per_1000km"), optional(one.rate.per_1000km)},
                {QStringLiteral("per_30days"), optional(one.rate.per_30days)},
                {QStringLiteral("projected_time"), optional(one.rate.projected_time)},
                {QStringLiteral("projected_mileage"), optional(one.rate.projected_mileage)}});
        }
        out.append(
            QJsonObject{{QStringLiteral("train"), store::locomotive_text(channel.locomotive)},
                        {QStringLiteral("channel"), channel.channel},
                        {QStringLiteral("points"), points},
                        {QStringLiteral("series"), series}});
    }
    return text(out);
}

QString first_difference(const QByteArray& a, const QByteArray& b) {
    // Equal texts give an empty string, which callers take as identical.
    if (a == b) {
        return {};
    }
    const auto shorter = std::min(a.size(), b.size());
    qsizetype at = 0;
    // Stops at the first differing byte, or at the shorter length when one text is a prefix of the
    // other.
    while (at < shorter && a[at] == b[at]) {
        ++at;
    }
    // Shows 160 bytes of each text from 60 before the difference: at byte 100 it shows bytes 40 to
    // 199, at byte 10 it starts at 0.
    const qsizetype from = std::max<qsizetype>(0, at - 60);
    return QStringLiteral("at byte %1: …%2… against …%3…")
        .arg(at)
        .arg(QString::fromUtf8(a.mid(from, 160)), QString::fromUtf8(b.mid(from, 160)));
}

}  // namespace vorna::bench

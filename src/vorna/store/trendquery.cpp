/*
 * Builds judged channel trends from the catalogue's level rows. load_trends and load_latest fetch
 * collections and rows and hand them to trend_set. trend_set groups rows by locomotive and
 * channel, makes each point from its collection plus its value, and has trends::make_trend judge
 * each group under TrendContext::judging. Each point's source indexes the TrendSet's collections.
 * attention_list and standings_by_path rely on that index to map a point back to its date-time and
 * file path. Metric names and units, state labels and locomotive lookup round out the queries.
 */
#include "trendquery.h"

#include "fileinfo.h"

#include <vorna/config/analysisfile.h>
#include <vorna/config/baselinesfile.h>
#include <vorna/config/instances.h>

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace vorna::store {
namespace {

using catalog::Metric;

// One table serves both metric_name and parse_metric; a metric missing from it gets an empty name.
constexpr std::array METRICS{
    std::pair{Metric::v_rms, "v_rms"},       std::pair{Metric::a_rms, "a_rms"},
    std::pair{Metric::a_peak, "a_peak"},     std::pair{Metric::crest, "crest"},
    std::pair{Metric::kurtosis, "kurtosis"}, std::pair{Metric::rpm_mean, "rpm_mean"}};

// point.day and judging.baseline_start both count days from this date, so they compare directly.
const QDate EPOCH_DAY(1970, 1, 1);

std::optional<double> finite(const std::optional<double>& value) {
    // NaN and infinities count as missing.
    return value && std::isfinite(*value) ? value : std::nullopt;
}

trends::Point point_of(const catalog::CollectionRecord& collection, double value,
                       std::size_t source) {
    trends::Point point;
    // Seconds since the epoch as a double: 1500 ms gives 1.5.
    point.time = static_cast<double>(collection.date_time.toMSecsSinceEpoch()) / 1000.0;
    point.day = static_cast<int>(EPOCH_DAY.daysTo(collection.date_time.date()));
    point.mileage = finite(collection.mileage);
    point.value = value;
    if (collection.working_mode) {
        point.condition.working_mode = collection.working_mode->toStdString();
    }
    point.condition.load_level = finite(collection.load_level);
    point.source = source;
    return point;
}

// Board channels in legend order, then tachometers by name.
auto channel_order(const QString& name) {
    const auto parsed = analysis::parse_channel_name(name.toStdString());
    // Names that parse get key (0, first, second, name) and sort by their parts; others get (1, 0,
    // 0, name) and follow, by name.
    return std::tuple(parsed ? 0 : 1, parsed ? parsed->first : 0, parsed ? parsed->second : 0,
                      name);
}

}  // namespace

QString metric_name(Metric metric) {
    // A linear scan; the table has six entries.
    for (const auto& [m, name] : METRICS) {
        if (m == metric) {
            return QString::fromLatin1(name);
        }
    }
    return {};
}

std::optional<Metric> parse_metric(QStringView name) {
    for (const auto& [m, text] : METRICS) {
        // Exact, case-sensitive match; any other text gives no metric.
        if (name == QLatin1String(text)) {
            return m;
        }
    }
    return std::nullopt;
}

QString metric_unit(Metric metric, analysis::InputUnit input) {
    switch (metric) {
        case Metric::v_rms:
            return QStringLiteral("мм/с");
        case Metric::a_rms:
        case Metric::a_peak:
            return QString::fromUtf8(analysis::unit_label(input));
        case Metric::rpm_mean:
            return QStringLiteral("об/мин");
        case Metric::crest:
        case Metric::kurtosis:
            break;
    }
    return {};
}

QString state_label(trends::State state) {
    // The view is converted with its size, so no terminating null is needed.
    const std::string_view text = trends::state_text(state);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString locomotive_text(const catalog::Locomotive& locomotive) {
    return type_serial_text({locomotive.train_type, locomotive.train_serial});
}

// Reads the configuration anew at each call.
TrendContext TrendContext::current() {
    TrendContext context;
    context.analysis = config::analysis_file().settings();
    context.settings = config::analysis_file().trend_settings();
    context.baseline_starts = config::baselines_file().starts();
    return context;
}

trends::Judging TrendContext::judging(const catalog::Locomotive& locomotive, const QString& channel,
                                      Metric metric) const {
    trends::Judging judging;
    judging.settings = settings;
    // No start configured for the locomotive leaves Judging's default baseline start.
    if (const auto it = baseline_starts.find(locomotive_text(locomotive));
        it != baseline_starts.end()) {
        judging.baseline_start = static_cast<int>(EPOCH_DAY.daysTo(it->second));
    }
    // Zone limits are limits of RMS velocity.
    if (metric == Metric::v_rms) {
        // A channel name that does not parse, or has no configured limits, gets no zone limits.
        if (const auto parsed = analysis::parse_channel_name(channel.toStdString())) {
            if (const auto limits = analysis.limits_for(parsed->first, parsed->second)) {
                judging.limits = trends::Limits{limits->bc, limits->cd};
            }
        }
    }
    return judging;
}

namespace {

// The trends of `rows`, whose collections are `collections` (in date-time
// order); rows of other collections are passed over.
TrendSet trend_set(Metric metric, const TrendContext& context,
                   std::vector<catalog::CollectionRecord> collections,
                   const std::vector<catalog::LevelRow>& rows) {
    TrendSet set;
    set.metric = metric;
    set.collections = std::move(collections);
    std::unordered_map<std::int64_t, std::size_t> by_id;
    by_id.reserve(set.collections.size());
    for (std::size_t i = 0; i < set.collections.size(); ++i) {
        // emplace keeps the first index if two collections share an id.
        by_id.emplace(set.collections[i].id, i);
    }
    // Locomotives are few: number them once, then group by (number, channel).
    std::map<catalog::Locomotive, std::size_t> locomotive_index;
    std::vector<catalog::Locomotive> locomotives;
    // locomotive_of[i] is the number of collection i's locomotive, used later as the group key.
    std::vector<std::size_t> locomotive_of(set.collections.size());
    for (std::size_t i = 0; i < set.collections.size(); ++i) {
        const auto [it, added] =
            locomotive_index.emplace(set.collections[i].locomotive, locomotives.size());
        if (added) {
            locomotives.push_back(set.collections[i].locomotive);
        }
        locomotive_of[i] = it->second;
    }
    // Each collection's point but its value, made once: a collection gives a
    // point to every channel, and its local date-time is dear to convert.
    std::vector<trends::Point> blanks;
    blanks.reserve(set.collections.size());
    for (std::size_t i = 0; i < set.collections.size(); ++i) {
        blanks.push_back(point_of(set.collections[i], 0.0, i));
    }
    // The catalogue gives rows in any order: points of one date-time follow
    // their collections' order (then their values), so that a trend is the
    // same however many of its rows were read.
    std::vector<std::pair<std::size_t, const catalog::LevelRow*>> known;
    known.reserve(rows.size());
    for (const catalog::LevelRow& row : rows) {
        // Rows whose collection is not among `collections` are dropped here.
        if (const auto it = by_id.find(row.collection); it != by_id.end()) {
            known.emplace_back(it->second, &row);
        }
    }
    std::sort(known.begin(), known.end(), [](const auto& a, const auto& b) {
        // Sorted by collection index, then value: collections arrive in date-time order, so points
        // of equal date-time keep a fixed order.
        return a.first != b.first ? a.first < b.first : a.second->value < b.second->value;
    });
    // Channels are few: number them too, so that grouping compares numbers.
    QHash<QString, int> channel_index;
    std::vector<QString> channels;
    std::map<std::pair<std::size_t, int>, std::vector<trends::Point>> groups;
    for (const auto& [source, row] : known) {
        auto it = channel_index.constFind(row->channel);
        if (it == channel_index.cend()) {
            it = channel_index.insert(row->channel, static_cast<int>(channels.size()));
            channels.push_back(row->channel);
        }
        // The blank already has the time, day, mileage, condition and source; only the value
        // differs per row.
        trends::Point point = blanks[source];
        point.value = row->value;
        // Keyed by (locomotive number, channel number); each group's points stay in the sorted
        // order above.
        groups[{locomotive_of[source], it.value()}].push_back(std::move(point));
    }
    std::vector<decltype(channel_order(QString()))> channel_keys;
    channel_keys.reserve(channels.size());
    for (const QString& channel : channels) {
        channel_keys.push_back(channel_order(channel));
    }
    struct Made {
        std::size_t locomotive;
        int channel;
        ChannelTrend trend;
    };
    std::vector<Made> made;
    made.reserve(groups.size());
    for (auto& [key, points] : groups) {
        const catalog::Locomotive& which = locomotives[key.first];
        const QString& channel = channels[static_cast<std::size_t>(key.second)];
        // Each group is judged with its own locomotive's baseline start and its channel's limits.
        made.push_back({key.first, key.second,
                        ChannelTrend{which, channel,
                                     trends::make_trend(std::move(points),
                                                        context.judging(which, channel, metric))}});
    }
    // By locomotive, then channel; the keys are made once, not at every
    // comparison.
    std::sort(made.begin(), made.end(), [&](const Made& a, const Made& b) {
        // Locomotives compare by the Locomotive itself, not by their first-seen numbers; channels
        // by channel_order keys.
        if (a.locomotive != b.locomotive) {
            return locomotives[a.locomotive] < locomotives[b.locomotive];
        }
        return channel_keys[static_cast<std::size_t>(a.channel)] <
               channel_keys[static_cast<std::size_t>(b.channel)];
    });
    set.trends.reserve(made.size());
    for (Made& m : made) {
        set.trends.push_back(std::move(m.trend));
    }
    return set;
}

}  // namespace

TrendSet load_trends(catalog::Catalog& catalog, Metric metric, const TrendContext& context,
                     const std::optional<catalog::Locomotive>& locomotive,
                     const std::optional<QString>& channel) {
    std::vector<catalog::CollectionRecord> collections = catalog.collections(locomotive);
    // The catalogue narrows both queries; with no locomotive or channel given it returns the whole
    // fleet.
    return trend_set(metric, context, std::move(collections),
                     catalog.level_rows(metric, locomotive, channel));
}

TrendSet load_latest(catalog::Catalog& catalog, Metric metric, const TrendContext& context,
                     const std::vector<catalog::LocomotiveRecord>* locomotives) {
    std::map<catalog::Locomotive, QDate> starts;
    // Baseline starts are looked up only when any are configured, and only among the catalogue's
    // locomotives.
    if (!context.baseline_starts.empty()) {
        const std::vector<catalog::LocomotiveRecord> read =
            locomotives ? std::vector<catalog::LocomotiveRecord>{} : catalog.locomotives();
        for (const catalog::LocomotiveRecord& record : locomotives ? *locomotives : read) {
            if (const auto it = context.baseline_starts.find(locomotive_text(record.locomotive));
                it != context.baseline_starts.end()) {
                starts.emplace(record.locomotive, it->second);
            }
        }
    }
    // A series' newest state rests on its baseline (the first
    // `baseline_count` points from the start) and on its latest `confirm`
    // points, which say whether the newest one is confirmed above a level.
    const trends::TrendSettings& settings = context.settings;
    catalog::SeriesEnds ends = catalog.series_ends(
        metric, starts, std::max(settings.baseline_count, 0), std::max(settings.confirm, 1));
    return trend_set(metric, context, std::move(ends.collections), ends.rows);
}

std::optional<catalog::Locomotive> find_locomotive(catalog::Catalog& catalog, const QString& text) {
    // simplified() trims and collapses whitespace, so extra or doubled spaces in `text` still
    // match.
    const QString wanted = text.simplified();
    for (const catalog::LocomotiveRecord& record : catalog.locomotives()) {
        if (locomotive_text(record.locomotive) == wanted) {
            return record.locomotive;
        }
    }
    return std::nullopt;
}

trends::State latest_state(const trends::Trend& trend) {
    trends::State worst = trends::State::None;
    for (const trends::Series& series : trend.series) {
        if (!series.points.empty()) {
            // States compare by their enum order; series without points are skipped, and a trend
            // with none gives None.
            worst = std::max(worst, trend.states[series.points.back()]);
        }
    }
    return worst;
}

std::vector<AttentionItem> attention_list(const TrendSet& set) {
    std::vector<trends::Attention> found;
    for (std::size_t t = 0; t < set.trends.size(); ++t) {
        const trends::Trend& trend = set.trends[t].trend;
        for (std::size_t s = 0; s < trend.series.size(); ++s) {
            if (auto entry = trends::attention_of(trend, s)) {
                // The trend's index is recorded so each entry can find its channel again after
                // sorting.
                entry->trend = t;
                found.push_back(*entry);
            }
        }
    }
    trends::sort_attention(found);
    std::vector<AttentionItem> out;
    out.reserve(found.size());
    for (const trends::Attention& entry : found) {
        const ChannelTrend& channel = set.trends[entry.trend];
        // entry.point indexes the trend's points, whose source then leads to the collection's
        // date-time and path.
        const trends::Point& point = channel.trend.points[entry.point];
        const catalog::CollectionRecord& collection = set.collection(point);
        out.push_back({channel.locomotive, channel.channel, set.metric, point.condition,
                       entry.state, entry.value, entry.level, entry.ratio, collection.date_time,
                       collection.path});
    }
    return out;
}

std::map<std::pair<QString, QString>, PointStanding> standings_by_path(const TrendSet& set) {
    std::map<std::pair<QString, QString>, PointStanding> out;
    for (const ChannelTrend& channel : set.trends) {
        const trends::Trend& trend = channel.trend;
        for (const trends::Series& series : trend.series) {
            for (std::size_t i : series.points) {
                // A later point with the same path and channel overwrites the earlier one.
                out[{set.collection(trend.points[i]).path, channel.channel}] =
                    PointStanding{trend.states[i], series.baseline};
            }
        }
    }
    return out;
}

}  // namespace vorna::store

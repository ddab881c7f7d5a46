#pragma once

#include <vorna/analysis/settings.h>
#include <vorna/catalog/catalog.h>
#include <vorna/trends/attention.h>
#include <vorna/trends/series.h>

#include <QDate>
#include <QString>
#include <QStringView>

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

// Trends of the catalogued levels: which locomotives and channels there are,
// each channel's trend judged against its baselines and zone limits, and the
// list of what needs attention.
namespace vorna::store {

// "v_rms", "a_rms", "a_peak", "crest", "kurtosis", "rpm_mean".
QString metric_name(catalog::Metric metric);
std::optional<catalog::Metric> parse_metric(QStringView name);
// The unit a metric is shown in: "мм/с" for v_rms, the input unit for a_rms
// and a_peak, "об/мин" for speeds, empty for crest and kurtosis.
QString metric_unit(catalog::Metric metric, analysis::InputUnit input);

// "—", "Норма", "Предупреждение", "Тревога".
QString state_label(trends::State state);

// "ТЭ10 1234", as the data table's filter names a locomotive.
QString locomotive_text(const catalog::Locomotive& locomotive);

// What a trend is judged by beyond the catalogue.
struct TrendContext {
    analysis::Settings analysis;  // the zone limits of each channel
    trends::TrendSettings settings;
    std::map<QString, QDate> baseline_starts;  // by locomotive_text

    // The settings of the process (analysis.toml, baselines.toml).
    static TrendContext current();
    // How one channel's series are judged.
    trends::Judging judging(const catalog::Locomotive& locomotive, const QString& channel,
                            catalog::Metric metric) const;
};

// One channel's (or tachometer's) trend; each point's `source` indexes the
// collections of its TrendSet.
struct ChannelTrend {
    catalog::Locomotive locomotive;
    QString channel;
    trends::Trend trend;
};

struct TrendSet {
    catalog::Metric metric = catalog::Metric::v_rms;
    std::vector<catalog::CollectionRecord> collections;
    // By locomotive, then channel ("A 1" .. "B 16", then tachometers by name).
    std::vector<ChannelTrend> trends;

    const catalog::CollectionRecord& collection(const trends::Point& point) const {
        return collections[point.source];
    }
};

// The trends of `metric` for one locomotive or all, on one channel or all.
// Throws catalog::CatalogError.
TrendSet load_trends(catalog::Catalog& catalog, catalog::Metric metric, const TrendContext& context,
                     const std::optional<catalog::Locomotive>& locomotive = std::nullopt,
                     const std::optional<QString>& channel = std::nullopt);

// The trends of `metric` over the whole fleet, as far as the newest state of
// each series goes: the latest point of every series (condition) of every
// channel has the state, value and levels it has in load_trends, whatever
// the size of the history; earlier points and rates may be missing or
// differ. What the fleet list and the attention list rest on. `locomotives`:
// the catalogue's, when the caller has read them already (baseline starts
// are looked up among them). Throws catalog::CatalogError.
TrendSet load_latest(catalog::Catalog& catalog, catalog::Metric metric, const TrendContext& context,
                     const std::vector<catalog::LocomotiveRecord>* locomotives = nullptr);

// The catalogued locomotive named `text` ("ТЭ10 1234"), if any.
std::optional<catalog::Locomotive> find_locomotive(catalog::Catalog& catalog, const QString& text);

// The worst state among the latest points of a trend's series.
trends::State latest_state(const trends::Trend& trend);

// A series whose latest point calls for attention.
struct AttentionItem {
    catalog::Locomotive locomotive;
    QString channel;
    catalog::Metric metric = catalog::Metric::v_rms;
    trends::Condition condition;
    trends::State state = trends::State::Warning;
    double value = 0.0;
    double level = 0.0;
    double ratio = 0.0;
    QDateTime date_time;
    QString file;
};

// Every series of `set` whose latest point is in warning or alarm: alarms
// first, then by value over the level it exceeds, descending.
std::vector<AttentionItem> attention_list(const TrendSet& set);

// A collection's point on one channel's trend: its state and the baseline of
// its series.
struct PointStanding {
    trends::State state = trends::State::None;
    std::optional<trends::Baseline> baseline;
};

// Where each collection (path) stands on each channel of `set`.
std::map<std::pair<QString, QString>, PointStanding> standings_by_path(const TrendSet& set);

}  // namespace vorna::store

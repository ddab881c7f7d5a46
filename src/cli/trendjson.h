#pragma once

#include "commandargs.h"
#include "jsonwriter.h"

#include <vorna/store/trendquery.h>

#include <functional>
#include <vector>

namespace vorna::cli {

// The metric named by --metric, or `fallback` without one; UsageError for
// a name that is no metric.
catalog::Metric metric_option(const CommandArgs& parsed, const CommandSyntax& syntax,
                              catalog::Metric fallback);

// A condition's parts as the trend commands print them: null where absent.
Json working_mode_json(const vorna::trends::Condition& condition);
Json load_level_json(const vorna::trends::Condition& condition);

// One channel's trend: {train, channel, metric, unit, points, series}.
// `keep` picks the series (and their points) to print.
Json trend_json(const store::TrendSet& set, const store::ChannelTrend& channel, const QString& unit,
                const std::function<bool(const trends::Condition&)>& keep);

// The attention list: [{train, channel, metric, working_mode, load_level,
// state, value, level, ratio, date_time, file}].
Json attention_json(const std::vector<store::AttentionItem>& items);

}  // namespace vorna::cli

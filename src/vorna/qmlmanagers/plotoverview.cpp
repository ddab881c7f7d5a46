/*
 * Builds, for each side and channel, the least and greatest sample of every fixed-size window,
 * then merges channels per window on request. The constructor reads the nested variant lists once,
 * fills the per-channel envelopes and records the longest channel's window count in window_count_.
 * side_envelope reads those envelopes and folds the chosen channels into one min/max pair per
 * window. envelopes calls side_envelope for each side.
 */
#include "plotoverview.h"

#include <algorithm>
#include <limits>

namespace vorna::managers {

PlotOverview::PlotOverview(const QVariantList& sides, int window_size) {
    // Entries beyond SIDE_COUNT sides or CHANNELS channels are ignored, so the fixed arrays are
    // never indexed out of range.
    for (qsizetype side = 0; side < sides.size() && side < board::SIDE_COUNT; ++side) {
        const QVariantList channels = sides[side].toList();
        for (qsizetype channel = 0; channel < channels.size() && channel < board::CHANNELS;
             ++channel) {
            // Shares the list's samples; nothing is copied.
            const QList<double> samples = channels[channel].value<QList<double>>();
            // A null or empty channel, or a non-positive window size, leaves that envelope empty
            // and avoids the division below.
            if (samples.isEmpty() || window_size <= 0) {
                continue;
            }
            const qsizetype count = samples.size();
            // Ceiling division. For example, 2500 samples in windows of 1024 give (2500 + 1023) /
            // 1024 = 3 windows, and the last one holds 452 samples.
            const int windows = static_cast<int>((count + window_size - 1) / window_size);
            window_count_ = std::max(window_count_, windows);
            Envelope& envelope =
                channels_[static_cast<std::size_t>(side)][static_cast<std::size_t>(channel)];
            envelope.least.resize(static_cast<std::size_t>(windows));
            envelope.greatest.resize(static_cast<std::size_t>(windows));
            for (int w = 0; w < windows; ++w) {
                const auto first = samples.cbegin() + static_cast<qsizetype>(w) * window_size;
                const auto last =
                    samples.cbegin() + std::min<qsizetype>(count, qsizetype{w + 1} * window_size);
                const auto [least, greatest] = std::minmax_element(first, last);
                envelope.least[static_cast<std::size_t>(w)] = static_cast<float>(*least);
                envelope.greatest[static_cast<std::size_t>(w)] = static_cast<float>(*greatest);
            }
        }
    }
}

QVariantMap PlotOverview::side_envelope(int side, int channel) const {
    QList<float> least;
    QList<float> greatest;
    // An out-of-range side or channel returns two empty lists.
    if (side >= 0 && side < board::SIDE_COUNT && channel >= -1 && channel < board::CHANNELS) {
        const auto& side_channels = channels_[static_cast<std::size_t>(side)];
        const int first = channel < 0 ? 0 : channel;
        const int last = channel < 0 ? board::CHANNELS - 1 : channel;
        for (int k = first; k <= last; ++k) {
            const Envelope& envelope = side_channels[static_cast<std::size_t>(k)];
            // Channels without samples add nothing to the merged envelope.
            if (envelope.least.empty()) {
                continue;
            }
            // The lists are seeded only when the first channel with data appears, so a side with
            // no data stays empty. Seeding with the float extremes lets the first min/max
            // comparison take the channel's own values.
            if (least.isEmpty()) {
                least.fill(std::numeric_limits<float>::max(), window_count_);
                greatest.fill(std::numeric_limits<float>::lowest(), window_count_);
            }
            for (std::size_t w = 0; w < envelope.least.size(); ++w) {
                const auto at = static_cast<qsizetype>(w);
                least[at] = std::min(least[at], envelope.least[w]);
                greatest[at] = std::max(greatest[at], envelope.greatest[w]);
            }
        }
    }
    return {{QStringLiteral("min"), QVariant::fromValue(least)},
            {QStringLiteral("max"), QVariant::fromValue(greatest)}};
}

QVariantList PlotOverview::envelopes() const {
    QVariantList sides;
    for (int side = 0; side < board::SIDE_COUNT; ++side) {
        sides.append(side_envelope(side));
    }
    return sides;
}

}  // namespace vorna::managers

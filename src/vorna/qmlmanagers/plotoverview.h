#pragma once

#include <vorna/common/boardfacts.h>

#include <QList>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <cstddef>
#include <vector>

namespace vorna::managers {

// The whole record of an open file at a glance: for every channel, the
// least and the greatest sample of each plot window. Built once per opened
// file from the samples already read; 2^21 samples in windows of 1024 take
// 2048 pairs per channel, 256 KiB for both boards.
class PlotOverview {
public:
    PlotOverview() = default;
    // `sides` as fileOpenedInfo carries them: per side a list of channels,
    // each a QList<double>, or null when the file has none for it.
    PlotOverview(const QVariantList& sides, int window_size);

    int window_count() const { return window_count_; }

    // {"min": [..], "max": [..]} with one entry per window for `side`: over
    // every channel of the side when `channel` is -1, else of that channel.
    // Empty lists for a side or channel without samples.
    QVariantMap side_envelope(int side, int channel = -1) const;
    // side_envelope(side, -1) of both sides, A first.
    QVariantList envelopes() const;

private:
    struct Envelope {
        std::vector<float> least;
        std::vector<float> greatest;
    };
    int window_count_ = 0;
    std::array<std::array<Envelope, board::CHANNELS>, board::SIDE_COUNT> channels_;
};

}  // namespace vorna::managers

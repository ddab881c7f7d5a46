/*
 * Reads one stored measurement file and computes per-channel levels, tachometer shaft speeds and,
 * on request, one channel's spectrum and order spectrum. Library errors (HDF5Error) are rethrown
 * as AnalysisError through open, read_samples and the reading wrapper, so callers see one
 * exception type. channel_sources lists the channels present on recognised sides, sorted by side,
 * each with its sample rate; the public functions either walk that list or take one entry through
 * find_source. analyze_file reads samples on the calling thread and hands each channel to an
 * asynchronous task with a bounded number in flight, and choose_pulses picks the tachometer behind
 * order spectra.
 */
#include "fileanalysis.h"

#include "vorna/common/boardfacts.h"
#include "vorna/hdf/hdffile.h"

#include <algorithm>
#include <deque>
#include <future>
#include <thread>

namespace vorna::analysis {

namespace {

using hdf::HDFFile;

hdf::HDFFile open(const std::filesystem::path& path) {
    try {
        return HDFFile::open_file_read_only(path);
    } catch (const hdf::HDF5Error& error) {
        throw AnalysisError(error.what());
    }
}

// A missing, zero or negative stored rate falls back to board::SAMPLE_RATE.
double rate_or_default(std::optional<double> rate) {
    return rate && *rate > 0.0 ? *rate : static_cast<double>(board::SAMPLE_RATE);
}

// Only an exact match with a side name counts; any other unit gives -1, which callers skip.
int side_of(const QString& unit) {
    for (int side = 0; side < board::SIDE_COUNT; ++side) {
        const std::string_view name = board::SIDE_NAMES[static_cast<std::size_t>(side)];
        if (unit.toStdString() == name) {
            return side;
        }
    }
    return -1;
}

struct ChannelSource {
    int side;
    int channel;
    hdf::VibrationDataset dataset;
    double sample_rate;
};

std::vector<ChannelSource> channel_sources(const HDFFile& file) {
    std::vector<ChannelSource> sources;
    // Collected first so sorting by side index puts side 0 before side 1 whatever order the file
    // lists its units in.
    std::vector<std::pair<int, QString>> units;
    for (const QString& unit : file.available_units()) {
        if (const int side = side_of(unit); side >= 0) {
            units.emplace_back(side, unit);
        }
    }
    std::sort(units.begin(), units.end());
    for (const auto& [side, unit] : units) {
        for (int channel = 0; channel < board::CHANNELS; ++channel) {
            // Channels without a sensor or data set are skipped, so a source's position in the
            // list is not its channel number.
            if (!file.has_sensor(unit, channel)) {
                continue;
            }
            std::optional<hdf::VibrationDataset> dataset =
                file.get_vibration_dataset(unit, channel);
            if (!dataset) {
                continue;
            }
            sources.push_back({side, channel, std::move(*dataset),
                               rate_or_default(file.get_sensor_sample_rate(unit, channel))});
        }
    }
    return sources;
}

// Builds the whole source list and keeps the one match; no match throws rather than returning an
// empty source.
ChannelSource find_source(const HDFFile& file, int side, int channel) {
    for (ChannelSource& source : channel_sources(file)) {
        if (source.side == side && source.channel == channel) {
            return std::move(source);
        }
    }
    throw AnalysisError("The file has no channel " + channel_name(side, channel));
}

// "/units/A/sensors/3/tachometer" -> (0, 2).
std::pair<int, int> wiring_of(const QString& path) {
    // SkipEmptyParts drops the empty piece before the leading slash, so the example splits into
    // units, A, sensors, 3, tachometer, with parts[1] the side and parts[3] the sensor number.
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (parts.size() >= 4) {
        const int side = side_of(parts[1]);
        bool ok = false;
        const int sensor = parts[3].toInt(&ok);
        // Stored sensor numbers are 1-based; 0, a number above CHANNELS or a non-number yields
        // (-1, -1).
        if (side >= 0 && ok && sensor >= 1 && sensor <= board::CHANNELS) {
            return {side, sensor - 1};
        }
    }
    return {-1, -1};
}

struct Pulses {
    std::vector<std::uint32_t> starts;
    double sample_rate;
};

// A tachometer without a stored start array gives an empty pulse list instead of failing.
Pulses pulses_of(const HDFFile& file, int index) {
    return {file.get_tachometer_start_array(index).value_or(std::vector<std::uint32_t>{}),
            rate_or_default(file.get_tachometer_sample_rate(index))};
}

std::vector<float> read_samples(const ChannelSource& source) {
    try {
        return source.dataset.read_all();
    } catch (const hdf::HDF5Error& error) {
        throw AnalysisError(error.what());
    }
}

// Converts HDF5Error for any work; the return type follows the lambda's, so side-effect-only
// lambdas return a dummy value.
template <typename Work>
auto reading(Work&& work) {
    try {
        return work();
    } catch (const hdf::HDF5Error& error) {
        throw AnalysisError(error.what());
    }
}

// The reason stored with tachometer -1 when the file has no tachometer at all.
constexpr std::string_view NO_TACHOMETER = "В файле нет тахометра";

struct ChosenPulses {
    int tachometer;
    Pulses pulses;
};

// The pulses of `tachometer`, or without a choice (-1) of the first
// tachometer with enough revolutions; failing that, of the one with the
// most, whose shortfall is then the reason given. Nothing without any
// tachometer.
std::optional<ChosenPulses> choose_pulses(const HDFFile& file, int tachometer) {
    const std::vector<int> available = reading([&] { return file.available_tachometers(); });
    // An explicit choice only has to exist in the file; its revolution count is not checked.
    if (tachometer >= 0) {
        if (std::find(available.begin(), available.end(), tachometer) == available.end()) {
            throw AnalysisError("The file has no tachometer " + std::to_string(tachometer));
        }
        return ChosenPulses{tachometer, reading([&] { return pulses_of(file, tachometer); })};
    }
    std::optional<ChosenPulses> chosen;
    // Starting below zero lets even a tachometer with no speed be chosen, so the result is empty
    // only when the file has no tachometers.
    int most = -1;
    for (const int index : available) {
        Pulses candidate = reading([&] { return pulses_of(file, index); });
        const std::optional<ShaftSpeed> speed =
            shaft_speed(candidate.starts, candidate.sample_rate);
        const int revolutions = speed ? speed->revolutions : 0;
        if (revolutions > most) {
            most = revolutions;
            chosen = ChosenPulses{index, std::move(candidate)};
        }
        // The first tachometer reaching the minimum ends the search; with revolutions 5 then 20
        // and a minimum of 10, index 0 is kept, index 1 replaces it and stops the loop. A later
        // tie never replaces an earlier one.
        if (revolutions >= MIN_ORDER_REVOLUTIONS) {
            break;
        }
    }
    return chosen;
}

}  // namespace

FileLevels analyze_file(const std::filesystem::path& path, const Settings& settings,
                        const Progress& progress, const std::atomic<bool>* cancel) {
    HDFFile file = open(path);
    FileLevels levels;
    std::vector<ChannelSource> sources = reading([&] { return channel_sources(file); });
    // The first channel's rate stands for the whole file; with no channels the board default is
    // used.
    levels.sample_rate =
        sources.empty() ? static_cast<double>(board::SAMPLE_RATE) : sources.front().sample_rate;
    std::int64_t longest = 0;
    for (const ChannelSource& source : sources) {
        longest = std::max(longest, source.dataset.size());
    }
    // The stored sample count wins; without one, the longest data set's size is used.
    levels.number_of_samples = reading([&] { return file.number_of_samples(); }).value_or(longest);

    // Tachometers are listed whether or not any channel exists; a missing name falls back to
    // board::TACHOMETER_NAMES by index, and a missing or unparseable path leaves side and channel
    // at -1.
    for (const int index : reading([&] { return file.available_tachometers(); })) {
        TachometerResult tachometer;
        tachometer.index = index;
        reading([&] {
            tachometer.name =
                file.get_tachometer_name(index)
                    .value_or(QString::fromUtf8(
                        board::TACHOMETER_NAMES[static_cast<std::size_t>(index)].data()))
                    .toStdString();
            std::tie(tachometer.side, tachometer.channel) =
                wiring_of(file.get_tachometer_path(index).value_or(QString()));
            const Pulses pulses = pulses_of(file, index);
            tachometer.speed = shaft_speed(pulses.starts, pulses.sample_rate);
            // The value only gives reading() a non-void return type.
            return 0;
        });
        levels.tachometers.push_back(std::move(tachometer));
    }

    // The library reads one data set at a time, so this thread reads while
    // the others compute, with a few channels in flight.
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    const int total = static_cast<int>(sources.size());
    // Slots are sized up front so each finished task writes to its own index and results stay in
    // source order.
    levels.channels.resize(sources.size());
    std::deque<std::pair<std::size_t, std::future<ChannelAnalysis>>> running;
    int done = 0;
    // get() rethrows any exception from analyze_channel, which then leaves analyze_file; progress
    // is reported on this thread after each finished channel.
    const auto finish_oldest = [&] {
        auto [slot, future] = std::move(running.front());
        running.pop_front();
        levels.channels[slot].levels = future.get().levels;
        ++done;
        if (progress) {
            progress(done, total);
        }
    };
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // Pending tasks are waited on before throwing because they hold settings by reference and
        // must not outlive this call.
        if (cancel != nullptr && cancel->load()) {
            while (!running.empty()) {
                running.front().second.wait();
                running.pop_front();
            }
            throw AnalysisCancelled("Analysis cancelled");
        }
        const ChannelSource& source = sources[i];
        ChannelResult& result = levels.channels[i];
        result.side = source.side;
        result.channel = source.channel;
        result.name = channel_name(source.side, source.channel);
        // The shared pointer keeps the samples alive inside the task after this iteration ends.
        auto samples = std::make_shared<std::vector<float>>(read_samples(source));
        const double rate = source.sample_rate;
        // Only the levels of each result are kept here.
        running.emplace_back(i, std::async(std::launch::async, [samples, rate, &settings] {
                                 return analyze_channel(*samples, rate, settings, false);
                             }));
        // With workers = 4, the fourth task pushes the oldest to finish, leaving three computing
        // while this thread reads the next channel; with workers = 1 nothing overlaps.
        if (running.size() >= workers) {
            finish_oldest();
        }
    }
    while (!running.empty()) {
        finish_oldest();
    }
    // A zone is set only where the settings have limits for that channel, judged on its v_rms.
    for (ChannelResult& result : levels.channels) {
        if (const auto limits = settings.limits_for(result.side, result.channel)) {
            result.zone = zone_of(result.levels.v_rms, *limits);
        }
    }
    return levels;
}

Spectrum file_spectrum(const std::filesystem::path& path, int side, int channel,
                       const Settings& settings) {
    HDFFile file = open(path);
    const ChannelSource source = reading([&] { return find_source(file, side, channel); });
    const std::vector<float> samples = read_samples(source);
    // The spectrum member of the result is moved out; analyze_file's levels-only call passes false
    // instead.
    return std::move(*analyze_channel(samples, source.sample_rate, settings, true).spectrum);
}

FileOrders file_orders(const std::filesystem::path& path, int side, int channel,
                       const Settings& settings, int tachometer) {
    (void)settings;
    HDFFile file = open(path);
    const ChannelSource source = reading([&] { return find_source(file, side, channel); });
    // The tachometer is chosen before the samples are read, so a file without one returns without
    // reading them.
    const std::optional<ChosenPulses> chosen = choose_pulses(file, tachometer);
    if (!chosen) {
        return {-1, std::string(NO_TACHOMETER)};
    }
    const std::vector<float> samples = read_samples(source);
    return {chosen->tachometer, order_spectrum(samples, source.sample_rate, chosen->pulses.starts,
                                               chosen->pulses.sample_rate)};
}

ChannelSpectra file_channel_spectra(const std::filesystem::path& path, int side, int channel,
                                    const Settings& settings, const std::atomic<bool>* cancel) {
    HDFFile file = open(path);
    const ChannelSource source = reading([&] { return find_source(file, side, channel); });
    const std::vector<float> samples = read_samples(source);
    ChannelSpectra spectra;
    spectra.spectrum =
        std::move(*analyze_channel(samples, source.sample_rate, settings, true).spectrum);
    // Checked once only, between the spectrum and the order spectrum.
    if (cancel != nullptr && cancel->load()) {
        throw AnalysisCancelled("Analysis cancelled");
    }
    // Always the automatic choice, the same tachometer file_orders picks for -1.
    const std::optional<ChosenPulses> chosen = choose_pulses(file, -1);
    if (!chosen) {
        spectra.orders = {-1, std::string(NO_TACHOMETER)};
    } else {
        spectra.orders = {chosen->tachometer,
                          order_spectrum(samples, source.sample_rate, chosen->pulses.starts,
                                         chosen->pulses.sample_rate)};
    }
    return spectra;
}

}  // namespace vorna::analysis

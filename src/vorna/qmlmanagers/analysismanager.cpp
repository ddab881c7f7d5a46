/*
 * Runs the analysis page's requests on one worker thread and hands their results back to the
 * manager's own thread through queued calls. analyzeFile and analyzeChannel each take the
 * settings, create a fresh cancel flag and capture a generation number. They then post a lambda
 * that fills an outcome struct and queues finish_levels or finish_channel, which discard it if the
 * generation has moved on in the meantime. cancel bumps both generations and raises both flags.
 * The catalogue is opened lazily and closed on the worker thread. The latest channel's curves stay
 * in spectrum_ and order_amplitudes_, and curve_columns cuts them down for the charts.
 */
#include "analysismanager.h"

#include <vorna/common/runlog.h>
#include <vorna/config/analysisfile.h>
#include <vorna/config/instances.h>
#include <vorna/probe/isolatedreader.h>
#include <vorna/store/catalogscan.h>

#include <QFileInfo>
#include <QMetaObject>
#include <QVariantList>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace vorna::managers {
namespace {

namespace fs = std::filesystem;
using analysis::FileLevels;
using analysis::InputUnit;
using analysis::Settings;
using analysis::Spectrum;

// The analysis settings the operator has chosen, read at each request so
// that an edited file applies to the next one.
Settings configured_settings() {
    return config::analysis_file().settings();
}

fs::path to_path(const QString& path) {
    return fs::path(path.toStdString());
}

QString file_name(const QString& path) {
    return QFileInfo(path).fileName();
}

QString rpm_text(double rpm) {
    // One decimal, for example 1479.96 gives "1480.0"; NaN or infinity gives a dash.
    return std::isfinite(rpm) ? QString::number(rpm, 'f', 1) : QStringLiteral("—");
}

// A file refused before any analysis; what() is the operator's text.
class FileRefused : public std::runtime_error {
public:
    // Both request handlers catch this before std::exception, so it is logged as a warning and its
    // text reaches the operator unchanged instead of a generic message.
    explicit FileRefused(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Reading a file that would crash the HDF5 library costs the helper process,
// not the application: the same guard as the plot view's.
void check_readable(const QString& path) {
    // Existence is checked first so that a missing file gets its own message rather than the
    // reader's error.
    if (!QFileInfo::exists(path)) {
        throw FileRefused(QStringLiteral("Файл не найден: %1").arg(file_name(path)));
    }
    try {
        // Only StoredFileError is turned into FileRefused with its reason appended; any other
        // exception goes on to the caller's generic handler.
        probe::IsolatedReader().verify(path);
    } catch (const probe::StoredFileError& e) {
        throw FileRefused(QStringLiteral("Не удалось прочитать файл %1: %2")
                              .arg(file_name(path), QString::fromUtf8(e.what())));
    }
}

QVariantMap columns_map(const CurveColumns& columns) {
    // QML takes lists as QVariantList; an empty CurveColumns gives empty lists and top 0.
    const auto list = [](const std::vector<double>& values) {
        QVariantList out;
        out.reserve(static_cast<qsizetype>(values.size()));
        for (const double value : values) {
            out.append(value);
        }
        return out;
    };
    return QVariantMap{
        {QStringLiteral("x"), list(columns.x)},
        {QStringLiteral("min"), list(columns.min)},
        {QStringLiteral("max"), list(columns.max)},
        {QStringLiteral("top"), columns.top},
    };
}

}  // namespace

// Carries a levels request from the worker to the manager's thread. On failure, levels is empty
// and error holds the operator's text. The file's size and modification time are taken before the
// analysis, so a file changed while it was read later fails isCurrent.
struct AnalysisManager::LevelsOutcome {
    QString path;
    Settings settings;
    qint64 size = -1;
    QDateTime modified;
    bool cancelled = false;
    std::optional<FileLevels> levels;
    QString error;
};

// Carries a channel request back; an empty error means success. orders holds the order spectrum,
// or orders_text holds the reason there is none. shaft_rpm stays 0 when no tachometer matched.
struct AnalysisManager::ChannelOutcome {
    QString path;
    int side = 0;
    int channel = 0;
    bool cancelled = false;
    Spectrum spectrum;
    std::optional<analysis::OrderSpectrum> orders;
    QString orders_text;
    // The shaft the order markers are drawn for.
    QString shaft_name;
    double shaft_rpm = 0.0;
    QString error;
};

CurveColumns curve_columns(std::span<const double> values, double step, double from, double to,
                           int columns) {
    CurveColumns out;
    // The checks include NaN: !(step > 0) rejects a NaN step, and !(to >= from) rejects a NaN or
    // reversed range. All of these give an empty result with top 0.
    if (values.empty() || !(step > 0) || !(to >= from) || columns <= 0) {
        return out;
    }
    const auto last = static_cast<double>(values.size() - 1);
    // The clamps let a range wholly outside the data give last_bin < first_bin. For example, 1000
    // values with from beyond the end give first_bin 1000 and last_bin 999, and so an empty
    // result.
    const double first_bin = std::clamp(std::ceil(from / step), 0.0, last + 1);
    const double last_bin = std::clamp(std::floor(to / step), -1.0, last);
    if (last_bin < first_bin) {
        return out;
    }
    const auto k0 = static_cast<std::size_t>(first_bin);
    const auto count = static_cast<std::size_t>(last_bin - first_bin) + 1;
    const auto n = static_cast<std::size_t>(columns);
    // With no more bins than columns, each point is kept with min == max. For step 0.5 and range
    // [10, 20], bins 20..40 (21 points) are kept as they are for 21 or more columns.
    if (count <= n) {
        out.x.reserve(count);
        for (std::size_t k = k0; k < k0 + count; ++k) {
            out.x.push_back(static_cast<double>(k) * step);
            out.min.push_back(values[k]);
            out.max.push_back(values[k]);
        }
    } else {
        out.x.reserve(n);
        out.min.reserve(n);
        out.max.reserve(n);
        for (std::size_t c = 0; c < n; ++c) {
            // Integer division spreads the count bins over n columns whose sizes differ by at most
            // one. Because count > n, no column is empty and minmax_element never returns end. For
            // 21 bins from 20 in 5 columns, this gives 20..23, 24..27, 28..31, 32..35 and 36..40.
            const std::size_t begin = k0 + c * count / n;
            const std::size_t end = k0 + (c + 1) * count / n;
            const auto [least, greatest] =
                std::minmax_element(values.begin() + static_cast<std::ptrdiff_t>(begin),
                                    values.begin() + static_cast<std::ptrdiff_t>(end));
            // x is the middle of the column's first and last bin. For bins 20..23 at step 0.5,
            // that is (20 + 24 - 1) * 0.5 * 0.5 = 10.75.
            out.x.push_back(static_cast<double>(begin + end - 1) * 0.5 * step);
            out.min.push_back(*least);
            out.max.push_back(*greatest);
        }
    }
    // out.max holds at least one value here, since count is at least 1.
    out.top = *std::max_element(out.max.begin(), out.max.end());
    return out;
}

QString level_text(double value) {
    if (!std::isfinite(value)) {
        return QStringLiteral("—");
    }
    // Zero is handled apart because log10(0) is minus infinity.
    if (value == 0.0) {
        return QStringLiteral("0");
    }
    // decimals = 2 - magnitude keeps three significant digits: 0.01234 has magnitude -2 and gives
    // "0.0123", and 123.4 gives "123". The clamp gives 12345 as "12345" and caps tiny values at
    // six decimals, so 0.0000012 becomes "0.000001".
    const int magnitude = static_cast<int>(std::floor(std::log10(std::abs(value))));
    const int decimals = std::clamp(2 - magnitude, 0, 6);
    return QString::number(value, 'f', decimals);
}

// configured_settings is called at every request, so an edited settings file applies to the next
// one.
AnalysisManager::AnalysisManager(QObject* parent) : AnalysisManager(&configured_settings, parent) {}

AnalysisManager::AnalysisManager(SettingsSource settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), worker_context_(new QObject) {
    worker_.setObjectName(QStringLiteral("analysis"));
    worker_context_->moveToThread(&worker_);
    worker_.start();
}

AnalysisManager::~AnalysisManager() {
    // cancel first, so queued answers are dropped and running work sees its flag. The blocking
    // call queues behind any posted work, so it returns only once that work has finished.
    cancel();
    // The catalogue's connection belongs to the worker thread: it closes there.
    QMetaObject::invokeMethod(
        worker_context_.get(), [this] { worker_catalog_.reset(); }, Qt::BlockingQueuedConnection);
    worker_.quit();
    worker_.wait();
    // Deleted here, not by its thread: the thread has ended.
    worker_context_.reset();
}

catalog::Catalog* AnalysisManager::worker_catalog() {
    // A failed open leaves the pointer null, so the next request tries to open the catalogue
    // again.
    if (!worker_catalog_) {
        worker_catalog_ =
            store::try_open_catalog(QStringLiteral("уровни вибрации рассчитываются заново"));
    }
    return worker_catalog_.get();
}

void AnalysisManager::post(std::function<void()> work) {
    // Queued calls on an object of one thread run one at a time in posting order. A long
    // computation delays later requests, and those return at once if they were cancelled while
    // waiting.
    QMetaObject::invokeMethod(worker_context_.get(), std::move(work), Qt::QueuedConnection);
}

void AnalysisManager::set_busy(bool levels, bool channel) {
    // One busyChanged serves both properties and is emitted only when either value changes.
    if (levels != levels_busy_ || channel != channel_busy_) {
        levels_busy_ = levels;
        channel_busy_ = channel;
        emit busyChanged();
    }
}

QString AnalysisManager::unit_display(InputUnit unit) {
    return QString::fromUtf8(analysis::unit_label(unit));
}

QVariantMap AnalysisManager::levels_map(const FileLevels& levels, const QString& path,
                                        InputUnit unit) {
    QVariantList channels;
    for (const analysis::ChannelResult& channel : levels.channels) {
        const analysis::ChannelLevels& l = channel.levels;
        // The zone letter is empty when the channel has no zone.
        const QString zone = channel.zone
                                 ? QString(QChar::fromLatin1(analysis::zone_letter(*channel.zone)))
                                 : QString();
        channels.append(QVariantMap{
            {QStringLiteral("name"), QString::fromStdString(channel.name)},
            {QStringLiteral("side"), channel.side},
            {QStringLiteral("channel"), channel.channel},
            {QStringLiteral("aRms"), l.a_rms},
            {QStringLiteral("aPeak"), l.a_peak},
            {QStringLiteral("vRms"), l.v_rms},
            {QStringLiteral("crest"), l.crest},
            {QStringLiteral("kurtosis"), l.kurtosis},
            {QStringLiteral("aRmsText"), level_text(l.a_rms)},
            {QStringLiteral("aPeakText"), level_text(l.a_peak)},
            {QStringLiteral("vRmsText"), level_text(l.v_rms)},
            {QStringLiteral("crestText"), level_text(l.crest)},
            {QStringLiteral("kurtosisText"), level_text(l.kurtosis)},
            {QStringLiteral("zone"), zone},
        });
    }
    QVariantList tachometers;
    for (const analysis::TachometerResult& tachometer : levels.tachometers) {
        QVariantMap entry{
            {QStringLiteral("index"), tachometer.index},
            {QStringLiteral("name"), QString::fromStdString(tachometer.name)},
            {QStringLiteral("hasSpeed"), tachometer.speed.has_value()},
        };
        // The rpm keys exist only when hasSpeed is true.
        if (tachometer.speed) {
            const analysis::ShaftSpeed& speed = *tachometer.speed;
            entry.insert(QStringLiteral("rpmMean"), speed.rpm_mean);
            entry.insert(QStringLiteral("rpmMin"), speed.rpm_min);
            entry.insert(QStringLiteral("rpmMax"), speed.rpm_max);
            entry.insert(QStringLiteral("revolutions"), speed.revolutions);
            entry.insert(QStringLiteral("rpmMeanText"), rpm_text(speed.rpm_mean));
            entry.insert(QStringLiteral("rpmMinText"), rpm_text(speed.rpm_min));
            entry.insert(QStringLiteral("rpmMaxText"), rpm_text(speed.rpm_max));
        }
        tachometers.append(entry);
    }
    return QVariantMap{
        {QStringLiteral("path"), path},
        {QStringLiteral("name"), file_name(path)},
        {QStringLiteral("unit"), unit_display(unit)},
        {QStringLiteral("sampleRate"), levels.sample_rate},
        {QStringLiteral("samples"), static_cast<double>(levels.number_of_samples)},
        {QStringLiteral("channels"), channels},
        {QStringLiteral("tachometers"), tachometers},
    };
}

void AnalysisManager::analyzeFile(const QString& path) {
    // cancel also drops any channel request, and it bumps the generation read on the next line, so
    // older levels answers no longer match.
    cancel();
    const unsigned generation = levels_generation_;
    Flag flag = levels_cancel_ = std::make_shared<std::atomic<bool>>(false);
    // The settings are taken here on the calling thread, so the request uses those of the moment
    // it was made and the worker never calls settings_.
    const Settings settings = settings_();
    progress_done_ = 0;
    progress_total_ = 0;
    emit progressChanged();
    set_busy(true, false);

    post([this, path, settings, flag, generation] {
        LevelsOutcome outcome;
        outcome.path = path;
        outcome.settings = settings;
        // A request cancelled while still queued returns without an answer; cancel has already
        // cleared the busy state.
        if (flag->load()) {
            return;
        }
        const QFileInfo info(path);
        outcome.size = info.size();
        outcome.modified = info.lastModified();
        // Progress is reported on the worker thread and queued to the manager's thread. The
        // generation check there keeps a replaced request's progress off the screen.
        const analysis::Progress progress = [this, generation](int done, int total) {
            QMetaObject::invokeMethod(
                this,
                [this, generation, done, total] {
                    if (generation == levels_generation_) {
                        progress_done_ = done;
                        progress_total_ = total;
                        emit progressChanged();
                    }
                },
                Qt::QueuedConnection);
        };
        try {
            if (!QFileInfo::exists(path)) {
                throw FileRefused(QStringLiteral("Файл не найден: %1").arg(file_name(path)));
            }
            // Levels the catalogue holds current need no reading of the file.
            probe::IsolatedReader reader;
            try {
                outcome.levels = store::catalogued_levels(worker_catalog(), path, settings, reader,
                                                          flag.get(), progress);
            } catch (const analysis::AnalysisCancelled&) {
                // Rethrown so that a cancellation is not reported as an unreadable file.
                throw;
            } catch (const analysis::AnalysisError& e) {
                throw FileRefused(QStringLiteral("Не удалось прочитать файл %1: %2")
                                      .arg(file_name(path), QString::fromUtf8(e.what())));
            }
        } catch (const FileRefused& e) {
            outcome.error = QString::fromUtf8(e.what());
            log::warning(outcome.error);
        } catch (const std::exception& e) {
            // A failure that follows a cancellation is neither logged nor answered.
            if (flag->load()) {
                return;
            }
            log::failure(QStringLiteral("Ошибка анализа файла %1").arg(path), e);
            outcome.error =
                QStringLiteral("Не удалось проанализировать файл %1").arg(file_name(path));
        }
        // The outcome is moved into the queued call, and finish_levels runs on the manager's
        // thread.
        QMetaObject::invokeMethod(
            this,
            [this, generation, outcome = std::move(outcome)] {
                finish_levels(generation, outcome);
            },
            Qt::QueuedConnection);
    });
}

void AnalysisManager::finish_levels(unsigned generation, const LevelsOutcome& outcome) {
    // Answers of replaced or cancelled requests are dropped here.
    if (generation != levels_generation_) {
        return;
    }
    set_busy(false, channel_busy_);
    if (!outcome.levels) {
        // After a failure no path is current, so isCurrent returns false for every path.
        current_path_.clear();
        emit levelsFailed(outcome.error);
        return;
    }
    // The file stamp and settings kept here are what isCurrent compares against.
    current_path_ = outcome.path;
    current_size_ = outcome.size;
    current_modified_ = outcome.modified;
    current_settings_ = outcome.settings;
    emit levelsReady(levels_map(*outcome.levels, outcome.path, outcome.settings.unit));
}

void AnalysisManager::analyzeChannel(const QString& path, int side, int channel) {
    // Only the previous channel request is cancelled; a running levels request goes on, unlike
    // with analyzeFile.
    if (channel_cancel_) {
        channel_cancel_->store(true);
    }
    const unsigned generation = ++channel_generation_;
    Flag flag = channel_cancel_ = std::make_shared<std::atomic<bool>>(false);
    const Settings settings = settings_();
    set_busy(levels_busy_, true);

    post([this, path, side, channel, settings, flag, generation] {
        if (flag->load()) {
            return;
        }
        ChannelOutcome outcome;
        outcome.path = path;
        outcome.side = side;
        outcome.channel = channel;
        try {
            check_readable(path);
            const fs::path file = to_path(path);
            analysis::ChannelSpectra spectra =
                analysis::file_channel_spectra(file, side, channel, settings, flag.get());
            outcome.spectrum = std::move(spectra.spectrum);
            const analysis::FileOrders& orders = spectra.orders;
            // The variant holds either the order spectrum or a text saying why there is none; the
            // text is passed on as ordersText.
            if (const auto* spectrum = std::get_if<analysis::OrderSpectrum>(&orders.result)) {
                outcome.orders = *spectrum;
            } else {
                outcome.orders_text = QString::fromStdString(std::get<std::string>(orders.result));
            }
            if (flag->load()) {
                return;
            }
            // The speeds come with the levels, which the page has asked for first.
            probe::IsolatedReader reader;
            // No progress callback is given, so the progress properties are left alone. Errors
            // here are not turned into FileRefused and get the generic message.
            const FileLevels levels =
                store::catalogued_levels(worker_catalog(), path, settings, reader, flag.get());
            const auto shaft = std::find_if(
                levels.tachometers.begin(), levels.tachometers.end(),
                [&](const analysis::TachometerResult& t) {
                    // A negative orders.tachometer accepts the first tachometer with a speed;
                    // otherwise only the one with that index counts. If it has no speed, shaft_rpm
                    // stays 0 and shaftHz is 0.
                    return t.speed && (orders.tachometer < 0 || t.index == orders.tachometer);
                });
            if (shaft != levels.tachometers.end()) {
                outcome.shaft_name = QString::fromStdString(shaft->name);
                outcome.shaft_rpm = shaft->speed->rpm_mean;
            }
        } catch (const FileRefused& e) {
            outcome.error = QString::fromUtf8(e.what());
            log::warning(outcome.error);
        } catch (const std::exception& e) {
            if (flag->load()) {
                return;
            }
            const QString name = QString::fromStdString(analysis::channel_name(side, channel));
            log::failure(
                QStringLiteral("Ошибка расчета спектра файла %1, канал %2").arg(path, name), e);
            outcome.error = QStringLiteral("Не удалось рассчитать спектр канала %1").arg(name);
        }
        QMetaObject::invokeMethod(
            this,
            [this, generation, outcome = std::move(outcome)]() mutable {
                finish_channel(generation, outcome);
            },
            Qt::QueuedConnection);
    });
}

void AnalysisManager::finish_channel(unsigned generation, ChannelOutcome& outcome) {
    if (generation != channel_generation_) {
        return;
    }
    set_busy(levels_busy_, false);
    // On failure the previous curves are kept, since spectrum_ is not touched.
    if (!outcome.error.isEmpty()) {
        emit channelFailed(outcome.error);
        return;
    }
    spectrum_ = std::move(outcome.spectrum);
    order_amplitudes_.clear();
    order_step_ = 0.0;
    double max_order = 0.0;
    int revolutions = 0;
    if (outcome.orders && outcome.orders->revolutions > 0) {
        revolutions = outcome.orders->revolutions;
        // With 4 revolutions, the step is 0.25 orders, and 401 amplitudes give a maxOrder of 100.
        // Without orders the step stays 0, so orderColumns returns empty lists.
        order_step_ = 1.0 / revolutions;
        order_amplitudes_ = std::move(outcome.orders->amplitudes);
        if (!order_amplitudes_.empty()) {
            max_order = static_cast<double>(order_amplitudes_.size() - 1) * order_step_;
        }
    }
    const auto bins = static_cast<qsizetype>(spectrum_.amplitudes.size());
    emit channelReady(QVariantMap{
        {QStringLiteral("path"), outcome.path},
        {QStringLiteral("side"), outcome.side},
        {QStringLiteral("channel"), outcome.channel},
        {QStringLiteral("name"),
         QString::fromStdString(analysis::channel_name(outcome.side, outcome.channel))},
        {QStringLiteral("df"), spectrum_.df},
        {QStringLiteral("bins"), bins},
        {QStringLiteral("maxFrequency"),
         bins > 0 ? spectrum_.df * static_cast<double>(bins - 1) : 0.0},
        {QStringLiteral("hasOrders"), !order_amplitudes_.empty()},
        {QStringLiteral("ordersText"), outcome.orders_text},
        {QStringLiteral("maxOrder"), max_order},
        {QStringLiteral("revolutions"), revolutions},
        {QStringLiteral("shaftHz"), outcome.shaft_rpm / 60.0},
        {QStringLiteral("shaftName"), outcome.shaft_name},
    });
}

void AnalysisManager::cancel() {
    // Bumping both generations makes every queued answer stale. The raised flags let running work
    // stop early, and busy is cleared at once without waiting for it.
    ++levels_generation_;
    ++channel_generation_;
    for (const Flag& flag : {levels_cancel_, channel_cancel_}) {
        if (flag) {
            flag->store(true);
        }
    }
    levels_cancel_.reset();
    channel_cancel_.reset();
    set_busy(false, false);
}

bool AnalysisManager::isCurrent(const QString& path) const {
    // settings_ is called again, so a changed settings file makes the shown levels out of date.
    if (path.isEmpty() || path != current_path_ || !(settings_() == current_settings_)) {
        return false;
    }
    const QFileInfo info(path);
    // A missing file, or a changed size or modification time, means the levels must be computed
    // again.
    return info.exists() && info.size() == current_size_ &&
           info.lastModified() == current_modified_;
}

QVariantMap AnalysisManager::spectrumColumns(double from, double to, int columns) const {
    return columns_map(curve_columns(spectrum_.amplitudes, spectrum_.df, from, to, columns));
}

QVariantMap AnalysisManager::orderColumns(double from, double to, int columns) const {
    return columns_map(curve_columns(order_amplitudes_, order_step_, from, to, columns));
}

}  // namespace vorna::managers

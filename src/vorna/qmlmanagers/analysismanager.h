#pragma once

#include <vorna/analysis/fileanalysis.h>
#include <vorna/analysis/settings.h>
#include <vorna/catalog/catalog.h>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace vorna::managers {

// A curve cut down to what a chart of `columns` pixels can show: where the
// range holds more points than that, each column keeps the least and the
// greatest value of its points, so no peak is lost; otherwise the points
// are kept as they are (min == max).
struct CurveColumns {
    std::vector<double> x;
    std::vector<double> min;
    std::vector<double> max;
    double top = 0.0;  // the greatest value in the range
};

// The points x_k = k * step with values[k] inside [from, to], in about
// `columns` columns.
CurveColumns curve_columns(std::span<const double> values, double step, double from, double to,
                           int columns);

// A level as the table shows it: three significant digits, "—" when not finite.
QString level_text(double value);

// The "Анализ" page's bridge: the levels of every channel and the shaft
// speeds of a stored file, and the amplitude and order spectra of one
// channel. Everything is computed on one worker thread; the results come back
// as signals. A newer request of a kind replaces an older one: the older is
// cancelled or its result dropped, so only the latest request answers.
class AnalysisManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool levelsBusy READ levelsBusy NOTIFY busyChanged)
    Q_PROPERTY(bool channelBusy READ channelBusy NOTIFY busyChanged)
    Q_PROPERTY(int progressDone READ progressDone NOTIFY progressChanged)
    Q_PROPERTY(int progressTotal READ progressTotal NOTIFY progressChanged)

public:
    // Where the settings come from at each request.
    using SettingsSource = std::function<analysis::Settings()>;

    // Settings from the application's analysis settings file.
    explicit AnalysisManager(QObject* parent = nullptr);
    AnalysisManager(SettingsSource settings, QObject* parent = nullptr);
    ~AnalysisManager() override;

    // The unit of the settings as the operator reads it: "м/с²", "g", "мм/с".
    static QString unit_display(analysis::InputUnit unit);
    // The texts and numbers of levelsReady.
    static QVariantMap levels_map(const analysis::FileLevels& levels, const QString& path,
                                  analysis::InputUnit unit);

    bool levelsBusy() const { return levels_busy_; }
    bool channelBusy() const { return channel_busy_; }
    int progressDone() const { return progress_done_; }
    int progressTotal() const { return progress_total_; }

    // The latest channel's full curves (empty before the first one).
    const analysis::Spectrum& spectrum() const { return spectrum_; }
    const std::vector<double>& order_amplitudes() const { return order_amplitudes_; }

public slots:
    // Levels of every channel and shaft speeds of the file at `path`.
    void analyzeFile(const QString& path);
    // Amplitude and order spectra of channel (side 0..1, channel 0..7).
    void analyzeChannel(const QString& path, int side, int channel);
    // Drops every request: nothing answers until the next one.
    void cancel();
    // Whether the latest levels shown are those of `path` as it is now on
    // disk under the present settings, so asking again would change nothing.
    bool isCurrent(const QString& path) const;

    // The latest channel's amplitude spectrum between `from` and `to` Hz, and
    // its order spectrum between orders `from` and `to`, for a chart of
    // `columns` pixels: {"x", "min", "max", "top"}.
    QVariantMap spectrumColumns(double from, double to, int columns) const;
    QVariantMap orderColumns(double from, double to, int columns) const;

signals:
    void busyChanged();
    void progressChanged();
    // {"path", "name", "unit", "sampleRate", "samples", "channels": [...],
    // "tachometers": [...]}; see levels_map.
    void levelsReady(const QVariantMap& levels);
    // Why the levels could not be computed, for the operator.
    void levelsFailed(const QString& text);
    // {"path", "side", "channel", "name", "df", "bins", "maxFrequency",
    // "hasOrders", "ordersText", "maxOrder", "revolutions", "shaftHz",
    // "shaftName"}; the curves through spectrumColumns and orderColumns.
    void channelReady(const QVariantMap& channel);
    void channelFailed(const QString& text);

private:
    using Flag = std::shared_ptr<std::atomic<bool>>;
    struct LevelsOutcome;
    struct ChannelOutcome;

    // The catalogue on the worker thread, opened at first need; nothing when
    // it cannot be had (levels are then computed every time).
    catalog::Catalog* worker_catalog();
    // Runs `work` on the worker thread, in request order.
    void post(std::function<void()> work);
    void set_busy(bool levels, bool channel);
    void finish_levels(unsigned generation, const LevelsOutcome& outcome);
    void finish_channel(unsigned generation, ChannelOutcome& outcome);

    SettingsSource settings_;
    QThread worker_;
    std::unique_ptr<QObject> worker_context_;
    // Used on the worker thread only.
    std::unique_ptr<catalog::Catalog> worker_catalog_;

    // Bumped by every request of the kind; an answer of an older one is dropped.
    unsigned levels_generation_ = 0;
    unsigned channel_generation_ = 0;
    Flag levels_cancel_;
    Flag channel_cancel_;

    bool levels_busy_ = false;
    bool channel_busy_ = false;
    int progress_done_ = 0;
    int progress_total_ = 0;

    // What the latest levels shown were computed from.
    QString current_path_;
    qint64 current_size_ = -1;
    QDateTime current_modified_;
    analysis::Settings current_settings_;

    analysis::Spectrum spectrum_;
    double order_step_ = 0.0;
    std::vector<double> order_amplitudes_;
};

}  // namespace vorna::managers

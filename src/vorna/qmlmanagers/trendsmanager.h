#pragma once

#include <vorna/store/trendquery.h>

#include <QObject>
#include <QString>
#include <QThread>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace vorna::store {
class CatalogService;
}

namespace vorna::managers {

// The "Тренды" page's bridge: the catalogued locomotives; for one locomotive
// and metric its channels and tachometers with the worst latest state of
// each, and one channel's series with their levels; and the series that need
// attention over the whole catalogue. The queries run on one worker thread
// with a catalogue connection of its own; of each kind only the latest
// request answers, through queued calls back to the thread of the manager.
class TrendsManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool attentionBusy READ attentionBusy NOTIFY busyChanged)
    // [{text, collections, lastDate}]
    Q_PROPERTY(QVariantList locomotives READ locomotives NOTIFY locomotivesChanged)
    // What the view below was made for.
    Q_PROPERTY(QString locomotive READ locomotive NOTIFY viewChanged)
    Q_PROPERTY(QString metric READ metric NOTIFY viewChanged)
    Q_PROPERTY(QString channel READ channel NOTIFY viewChanged)
    // [{name, state, stateText, points}]: board channels in legend order
    // under the metric (RMS velocity when the metric is a speed), and the
    // tachometers under their mean speed.
    Q_PROPERTY(QVariantList channels READ channels NOTIFY viewChanged)
    Q_PROPERTY(QVariantList tachometers READ tachometers NOTIFY viewChanged)
    // The chosen channel's series, empty without one; see series_map.
    Q_PROPERTY(QVariantMap series READ series NOTIFY viewChanged)
    // The locomotive's baseline start, "dd.MM.yyyy"; empty when its baselines
    // are its first collections.
    Q_PROPERTY(QString baselineStart READ baselineStart NOTIFY viewChanged)
    // [{locomotive, channel, metric, condition, state, stateText, value,
    // valueText, level, levelText, ratio, ratioText, date, path, fileName}],
    // alarms first, then by value over level.
    Q_PROPERTY(QVariantList attention READ attention NOTIFY attentionChanged)
    // Why the latest request could not be answered, for the operator.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    explicit TrendsManager(QObject* parent = nullptr);
    ~TrendsManager() override;
    TrendsManager(const TrendsManager&) = delete;
    TrendsManager& operator=(const TrendsManager&) = delete;

    // Reloads whatever was asked for whenever the catalogue has changed.
    void set_catalog(store::CatalogService* service);

    // The texts and numbers of one channel's trend for the page:
    // {locomotive, channel, metric, unit, count, sigma (of the band), limits:
    // {bc, cd} or absent, time[], mileage[] (NaN when unknown), value[], condition[]
    // (index into conditions), state[] (0 none .. 3 alarm), path[], date[],
    // conditions: [{text, count, hasBaseline, mean, sigma, n, bandLow,
    // bandHigh, warning, alarm (NaN when none), state, per1000kmText,
    // per30daysText, projectedText}]}.
    static QVariantMap series_map(const store::TrendSet& set, const store::ChannelTrend& trend,
                                  const trends::Judging& judging, const QString& unit);
    // "Номинальный режим, 100 %"; "режим не указан" when neither is known.
    static QString condition_text(const trends::Condition& condition);

    bool busy() const { return view_busy_ || locomotives_busy_; }
    bool attentionBusy() const { return attention_busy_; }
    const QVariantList& locomotives() const { return locomotives_; }
    const QString& locomotive() const { return locomotive_; }
    const QString& metric() const { return metric_; }
    const QString& channel() const { return channel_; }
    const QVariantList& channels() const { return channels_; }
    const QVariantList& tachometers() const { return tachometers_; }
    const QVariantMap& series() const { return series_; }
    const QString& baselineStart() const { return baseline_start_; }
    const QVariantList& attention() const { return attention_; }
    const QString& error() const { return error_; }

public slots:
    void refreshLocomotives();
    // The view of `locomotive` ("ТЭ10 1234") under `metric` ("v_rms" ..
    // "rpm_mean"), with the series of `channel` (a legend name or a
    // tachometer's; empty for none).
    void select(const QString& locomotive, const QString& metric, const QString& channel);
    void refreshAttention();
    // Asks again for everything asked for before.
    void reload();
    // Takes the locomotive's baselines from `date` ("dd.MM.yyyy") on, or
    // again from its first collections; saved in baselines.toml, then the
    // trends are reloaded. False (with `error` set) when it cannot be done.
    bool setBaselineStart(const QString& date);
    bool clearBaselineStart();

signals:
    void busyChanged();
    void locomotivesChanged();
    void viewChanged();
    void attentionChanged();
    void errorChanged();

private:
    using Generation = std::shared_ptr<std::atomic<unsigned>>;
    struct ViewOutcome;

    // The catalogue on the worker thread, opened at first need and again
    // after a failure; nothing when it cannot be had.
    catalog::Catalog* worker_catalog();
    // Runs `work` on the worker thread, in request order.
    void post(std::function<void()> work);
    void set_busy(bool TrendsManager::*flag, bool value);
    // The latest request of one list kind: `make` runs on the worker with its
    // catalogue, and `apply` takes the list on this thread unless a newer
    // request overtook it or it failed (the error is shown instead).
    void request_list(const Generation& latest, bool TrendsManager::*busy, const QString& failure,
                      std::function<QVariantList(catalog::Catalog&)> make,
                      std::function<void(QVariantList)> apply);
    void set_error(const QString& text);
    bool store_baseline_start(const std::optional<QDate>& since);
    void finish_view(ViewOutcome& outcome);

    QThread worker_;
    std::unique_ptr<QObject> worker_context_;
    // Used on the worker thread only.
    std::unique_ptr<catalog::Catalog> worker_catalog_;
    // The channel buttons' states of the latest view, for taps that change
    // the channel alone; dropped whenever the catalogue or a baseline start
    // may have changed (`states_epoch_`). Worker thread only.
    struct ChannelStates {
        QString locomotive;
        QString metric;
        unsigned epoch = 0;
        QVariantList channels;
        QVariantList tachometers;
    };
    std::optional<ChannelStates> worker_states_;
    std::shared_ptr<std::atomic<unsigned>> states_epoch_ =
        std::make_shared<std::atomic<unsigned>>(0);

    // The latest request of each kind; the worker skips any older one still
    // queued, and the answer of an older one is dropped.
    Generation locomotives_generation_ = std::make_shared<std::atomic<unsigned>>(0);
    Generation view_generation_ = std::make_shared<std::atomic<unsigned>>(0);
    Generation attention_generation_ = std::make_shared<std::atomic<unsigned>>(0);

    // What was asked for, for reload().
    bool locomotives_asked_ = false;
    bool attention_asked_ = false;
    QString asked_locomotive_;
    QString asked_metric_;
    QString asked_channel_;

    bool locomotives_busy_ = false;
    bool view_busy_ = false;
    bool attention_busy_ = false;
    QVariantList locomotives_;
    QString locomotive_;
    QString metric_;
    QString channel_;
    QVariantList channels_;
    QVariantList tachometers_;
    QVariantMap series_;
    QString baseline_start_;
    QVariantList attention_;
    QString error_;
};

}  // namespace vorna::managers

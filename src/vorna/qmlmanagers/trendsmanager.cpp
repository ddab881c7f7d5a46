/*
 * Serves the trends page: a locomotive list, one locomotive's per-channel states and one channel's
 * series, and an "attention" list, all computed against a catalogue opened on a worker thread.
 * Each request increments its generation counter and posts work to worker_context_, which lives on
 * worker_. The result is queued back to the manager's thread and dropped if a newer request of the
 * same kind began meanwhile, so only the latest one lands. reload re-runs whatever the UI has
 * asked for and advances states_epoch_ so cached channel states are rebuilt. It is connected to
 * catalogue updates and also runs after baseline-start changes.
 */
#include "trendsmanager.h"

#include "analysismanager.h"

#include <vorna/common/runlog.h>
#include <vorna/config/baselinesfile.h>
#include <vorna/config/instances.h>
#include <vorna/store/catalogscan.h>
#include <vorna/store/catalogservice.h>

#include <QDateTime>
#include <QFileInfo>
#include <QMetaObject>

#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

namespace vorna::managers {
namespace {

using catalog::Metric;
using trends::State;

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
const QString DATE_FORMAT = QStringLiteral("dd.MM.yyyy");

const QString UNAVAILABLE = QStringLiteral("Каталог недоступен: тренды не построить");
const QString READ_FAILED = QStringLiteral("Не удалось прочитать каталог");

// Seconds are turned into milliseconds, with any fraction of a millisecond truncated, then
// formatted as a local date.
QString date_of_seconds(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000.0))
        .date()
        .toString(DATE_FORMAT);
}

// "452 300" for a mileage in km.
QString kilometres_text(double km) {
    // Example: 452300 becomes "452 300" with a narrow no-break space. -1234567 takes inserts at
    // positions 5 and 2, giving "-1 234 567".
    QString digits = QString::number(std::llround(km));
    // The lower bound skips a leading minus, so no separator follows the sign.
    for (qsizetype at = digits.size() - 3; at > (digits.startsWith(u'-') ? 1 : 0); at -= 3) {
        digits.insert(at, QChar(0x202F));
    }
    return digits;
}

// "+0.52 мм/с на 1000 км"; empty when there is no rate.
QString slope_text(const std::optional<double>& slope, const QString& unit, const QString& per) {
    // An absent, NaN or infinite rate gives an empty string.
    if (!slope || !std::isfinite(*slope)) {
        return {};
    }
    // A zero rate gets no sign, and negatives use the typographic minus sign.
    const QString sign = *slope > 0   ? QStringLiteral("+")
                         : *slope < 0 ? QStringLiteral("−")
                                      : QString();
    const QString number = level_text(std::abs(*slope));
    return sign + number + (unit.isEmpty() ? QString() : QStringLiteral(" ") + unit) +
           QStringLiteral(" ") + per;
}

QString projection_text(const trends::Rate& rate) {
    QStringList parts;
    if (rate.projected_time) {
        parts.append(date_of_seconds(*rate.projected_time));
    }
    if (rate.projected_mileage) {
        parts.append(
            QStringLiteral("при пробеге %1 км").arg(kilometres_text(*rate.projected_mileage)));
    }
    // With both parts present this reads "Тревога ожидается ≈ <date>, при пробеге 452 300 км".
    // With neither, it is empty.
    return parts.isEmpty()
               ? QString()
               : QStringLiteral("Тревога ожидается ≈ ") + parts.join(QStringLiteral(", "));
}

// NaN marks an absent value in the lists handed to the UI.
double or_nan(const std::optional<double>& value) {
    return value ? *value : NOT_A_NUMBER;
}

// The worst latest state of each trend of `set`: [{name, state, stateText, points}].
QVariantList channel_states(const store::TrendSet& set) {
    QVariantList out;
    for (const store::ChannelTrend& trend : set.trends) {
        const State state = store::latest_state(trend.trend);
        out.append(QVariantMap{
            {QStringLiteral("name"), trend.channel},
            {QStringLiteral("state"), static_cast<int>(state)},
            {QStringLiteral("stateText"), store::state_label(state)},
            {QStringLiteral("points"), static_cast<int>(trend.trend.points.size())},
        });
    }
    return out;
}

QVariantMap attention_map(const store::AttentionItem& item) {
    return QVariantMap{
        {QStringLiteral("locomotive"), store::locomotive_text(item.locomotive)},
        {QStringLiteral("channel"), item.channel},
        {QStringLiteral("metric"), store::metric_name(item.metric)},
        {QStringLiteral("condition"), TrendsManager::condition_text(item.condition)},
        {QStringLiteral("state"), static_cast<int>(item.state)},
        {QStringLiteral("stateText"), store::state_label(item.state)},
        {QStringLiteral("value"), item.value},
        {QStringLiteral("valueText"), level_text(item.value)},
        {QStringLiteral("level"), item.level},
        {QStringLiteral("levelText"), level_text(item.level)},
        {QStringLiteral("ratio"), item.ratio},
        {QStringLiteral("ratioText"), QStringLiteral("×") + QString::number(item.ratio, 'f', 2)},
        {QStringLiteral("date"), item.date_time.toString(DATE_FORMAT)},
        {QStringLiteral("path"), item.file},
        {QStringLiteral("fileName"), QFileInfo(item.file).fileName()},
    };
}

}  // namespace

// Carries a view result by value from the worker thread to the manager's thread. generation lets
// finish_view discard results a newer select has superseded.
struct TrendsManager::ViewOutcome {
    unsigned generation = 0;
    QString locomotive;
    QString metric;
    QString channel;
    QVariantList channels;
    QVariantList tachometers;
    QVariantMap series;
    QString baseline_start;
    QString error;
};

// worker_context_ is created without a parent, because Qt can only move parentless objects to
// another thread. Work posted to it runs on worker_.
TrendsManager::TrendsManager(QObject* parent) : QObject(parent), worker_context_(new QObject) {
    worker_.setObjectName(QStringLiteral("trends"));
    worker_context_->moveToThread(&worker_);
    worker_.start();
}

TrendsManager::~TrendsManager() {
    // Incrementing every counter makes any queued job or reply see a mismatch and return without
    // touching the manager.
    for (const Generation& generation :
         {locomotives_generation_, view_generation_, attention_generation_}) {
        ++*generation;
    }
    // The catalogue's connection belongs to the worker thread: it closes there.
    QMetaObject::invokeMethod(
        worker_context_.get(), [this] { worker_catalog_.reset(); }, Qt::BlockingQueuedConnection);
    worker_.quit();
    worker_.wait();
    // The context object is deleted only after its thread has finished.
    worker_context_.reset();
}

void TrendsManager::set_catalog(store::CatalogService* service) {
    // Both a finished update and a single catalogued file trigger a full reload.
    connect(service, &store::CatalogService::update_finished_signal, this, &TrendsManager::reload);
    connect(service, &store::CatalogService::file_catalogued_signal, this, &TrendsManager::reload);
}

QString TrendsManager::condition_text(const trends::Condition& condition) {
    // The load level is written with up to six significant digits and a percent sign.
    const QString load = condition.load_level
                             ? QString::number(*condition.load_level, 'g', 6) + QStringLiteral(" %")
                             : QString();
    // An empty mode string counts as absent. Results: mode "M" with load 75 gives "M, 75 %", load
    // alone gives "нагрузка 75 %", and neither gives "режим не указан".
    if (condition.working_mode && !condition.working_mode->empty()) {
        const QString mode = QString::fromStdString(*condition.working_mode);
        return load.isEmpty() ? mode : mode + QStringLiteral(", ") + load;
    }
    return load.isEmpty() ? QStringLiteral("режим не указан") : QStringLiteral("нагрузка ") + load;
}

QVariantMap TrendsManager::series_map(const store::TrendSet& set, const store::ChannelTrend& trend,
                                      const trends::Judging& judging, const QString& unit) {
    const trends::Trend& t = trend.trend;
    const auto count = static_cast<qsizetype>(t.points.size());
    // Maps each point index to the index of the series that lists it. Points in no series keep 0.
    std::vector<int> condition_of(t.points.size(), 0);
    for (std::size_t s = 0; s < t.series.size(); ++s) {
        for (const std::size_t i : t.series[s].points) {
            condition_of[i] = static_cast<int>(s);
        }
    }
    QVariantList time;
    QVariantList mileage;
    QVariantList value;
    QVariantList condition;
    QVariantList state;
    QVariantList path;
    QVariantList date;
    for (QVariantList* list : {&time, &mileage, &value, &condition, &state, &path, &date}) {
        list->reserve(count);
    }
    for (std::size_t i = 0; i < t.points.size(); ++i) {
        const trends::Point& point = t.points[i];
        const catalog::CollectionRecord& collection = set.collection(point);
        time.append(point.time);
        mileage.append(or_nan(point.mileage));
        value.append(point.value);
        condition.append(condition_of[i]);
        state.append(static_cast<int>(t.states[i]));
        path.append(collection.path);
        date.append(collection.date_time.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    }
    // The band is mean ± sigma × baseline sigma. For example, mean 2.0, baseline sigma 0.5 and
    // multiplier 3 give a band from 0.5 to 3.5.
    const double sigma = judging.settings.sigma;
    QVariantList conditions;
    for (const trends::Series& series : t.series) {
        // A default Baseline supplies n when there is none, while mean, sigma and the band become
        // NaN.
        const trends::Baseline baseline = series.baseline.value_or(trends::Baseline{});
        // A series' state is the state of its last listed point, or None when it has no points.
        const State latest = series.points.empty() ? State::None : t.states[series.points.back()];
        conditions.append(QVariantMap{
            {QStringLiteral("text"), condition_text(series.condition)},
            {QStringLiteral("count"), static_cast<int>(series.points.size())},
            {QStringLiteral("hasBaseline"), series.baseline.has_value()},
            {QStringLiteral("n"), baseline.n},
            {QStringLiteral("mean"), series.baseline ? baseline.mean : NOT_A_NUMBER},
            {QStringLiteral("sigma"), series.baseline ? baseline.sigma : NOT_A_NUMBER},
            {QStringLiteral("bandLow"),
             series.baseline ? baseline.mean - sigma * baseline.sigma : NOT_A_NUMBER},
            {QStringLiteral("bandHigh"),
             series.baseline ? baseline.mean + sigma * baseline.sigma : NOT_A_NUMBER},
            {QStringLiteral("warning"), or_nan(series.warning)},
            {QStringLiteral("alarm"), or_nan(series.alarm)},
            {QStringLiteral("state"), static_cast<int>(latest)},
            {QStringLiteral("stateText"), store::state_label(latest)},
            {QStringLiteral("per1000kmText"),
             slope_text(series.rate.per_1000km, unit, QStringLiteral("на 1000 км"))},
            {QStringLiteral("per30daysText"),
             slope_text(series.rate.per_30days, unit, QStringLiteral("за 30 дней"))},
            {QStringLiteral("projectedText"), projection_text(series.rate)},
        });
    }
    QVariantMap out{
        {QStringLiteral("locomotive"), store::locomotive_text(trend.locomotive)},
        {QStringLiteral("channel"), trend.channel},
        {QStringLiteral("metric"), store::metric_name(set.metric)},
        {QStringLiteral("unit"), unit},
        {QStringLiteral("count"), static_cast<int>(count)},
        {QStringLiteral("sigma"), sigma},
        {QStringLiteral("time"), time},
        {QStringLiteral("mileage"), mileage},
        {QStringLiteral("value"), value},
        {QStringLiteral("condition"), condition},
        {QStringLiteral("state"), state},
        {QStringLiteral("path"), path},
        {QStringLiteral("date"), date},
        {QStringLiteral("conditions"), conditions},
    };
    // The "limits" key appears only when the judging has limits.
    if (judging.limits) {
        out.insert(QStringLiteral("limits"),
                   QVariantMap{{QStringLiteral("bc"), judging.limits->bc},
                               {QStringLiteral("cd"), judging.limits->cd}});
    }
    return out;
}

// Opened lazily on the worker thread and reset after a read failure, so the next request tries to
// open it again. It is only called from posted work.
catalog::Catalog* TrendsManager::worker_catalog() {
    if (!worker_catalog_) {
        worker_catalog_ = store::try_open_catalog(QStringLiteral("тренды не построить"));
    }
    return worker_catalog_.get();
}

// Queued calls run one at a time on the worker thread, in the order they were posted.
void TrendsManager::post(std::function<void()> work) {
    QMetaObject::invokeMethod(worker_context_.get(), std::move(work), Qt::QueuedConnection);
}

// A pointer to member lets one function drive any busy flag. busyChanged is emitted only on a real
// change.
void TrendsManager::set_busy(bool TrendsManager::*flag, bool value) {
    if (this->*flag != value) {
        this->*flag = value;
        emit busyChanged();
    }
}

void TrendsManager::set_error(const QString& text) {
    if (text != error_) {
        error_ = text;
        emit errorChanged();
    }
}

void TrendsManager::refreshLocomotives() {
    // Remembered so reload repeats this request.
    locomotives_asked_ = true;
    request_list(
        locomotives_generation_, &TrendsManager::locomotives_busy_,
        QStringLiteral("Ошибка чтения списка тепловозов из каталога"),
        [](catalog::Catalog& catalog) {
            QVariantList list;
            for (const catalog::LocomotiveRecord& record : catalog.locomotives()) {
                list.append(QVariantMap{
                    {QStringLiteral("text"), store::locomotive_text(record.locomotive)},
                    {QStringLiteral("collections"), record.collections},
                    {QStringLiteral("lastDate"), record.last_date_time
                                                     ? record.last_date_time->toString(DATE_FORMAT)
                                                     : QString()},
                });
            }
            return list;
        },
        [this](QVariantList list) {
            locomotives_ = std::move(list);
            emit locomotivesChanged();
        });
}

void TrendsManager::request_list(const Generation& latest, bool TrendsManager::*busy,
                                 const QString& failure,
                                 std::function<QVariantList(catalog::Catalog&)> make,
                                 std::function<void(QVariantList)> apply) {
    // The increment both cancels older pending requests and gives this one its number.
    const unsigned generation = ++*latest;
    set_busy(busy, true);
    post([this, generation, latest, busy, failure, make = std::move(make),
          apply = std::move(apply)] {
        // Skips the work entirely if a newer request was made before this one started.
        if (generation != latest->load()) {
            return;
        }
        QVariantList list;
        QString error;
        try {
            if (catalog::Catalog* catalog = worker_catalog()) {
                list = make(*catalog);
            } else {
                error = UNAVAILABLE;
            }
        } catch (const std::exception& e) {
            log::failure(failure, e);
            // Dropping the catalogue after a failure makes the next request open it afresh.
            worker_catalog_.reset();
            error = READ_FAILED;
        }
        QMetaObject::invokeMethod(
            this,
            [this, generation, latest, busy, apply, list = std::move(list), error]() mutable {
                // A superseded reply changes nothing. The busy flag stays set because the newer
                // request owns it.
                if (generation != latest->load()) {
                    return;
                }
                set_busy(busy, false);
                // The list is applied only on success. An empty error string clears any earlier
                // message.
                if (error.isEmpty()) {
                    apply(std::move(list));
                }
                set_error(error);
            },
            Qt::QueuedConnection);
    });
}

void TrendsManager::select(const QString& locomotive, const QString& metric,
                           const QString& channel) {
    // Kept for reload and store_baseline_start, whether or not this request completes.
    asked_locomotive_ = locomotive;
    asked_metric_ = metric;
    asked_channel_ = channel;
    const unsigned generation = ++*view_generation_;
    set_busy(&TrendsManager::view_busy_, true);
    post([this, generation, latest = view_generation_, locomotive, metric, channel] {
        if (generation != latest->load()) {
            return;
        }
        ViewOutcome outcome;
        outcome.generation = generation;
        outcome.locomotive = locomotive;
        outcome.channel = channel;
        // An unrecognised metric name falls back to v_rms, and the outcome carries the normalised
        // name back to the UI.
        const Metric chosen = store::parse_metric(metric).value_or(Metric::v_rms);
        outcome.metric = store::metric_name(chosen);
        try {
            catalog::Catalog* catalog = worker_catalog();
            const auto found =
                catalog ? store::find_locomotive(*catalog, locomotive) : std::nullopt;
            if (catalog == nullptr) {
                outcome.error = UNAVAILABLE;
            } else if (!found) {
                outcome.error = QStringLiteral("Тепловоз %1 не найден в каталоге").arg(locomotive);
            } else {
                const store::TrendContext context = store::TrendContext::current();
                // The channel buttons follow the metric unless it is a speed.
                const Metric of_channels = chosen == Metric::rpm_mean ? Metric::v_rms : chosen;
                // The cache is reused while the locomotive, the channel metric and the epoch all
                // match. Tapping another channel, or switching between rpm_mean and v_rms,
                // therefore skips reloading every channel's trend.
                const unsigned epoch = states_epoch_->load();
                const bool states_kept =
                    worker_states_ && worker_states_->locomotive == locomotive &&
                    worker_states_->metric == store::metric_name(of_channels) &&
                    worker_states_->epoch == epoch;
                if (!states_kept) {
                    // Every channel's trend, for the colour of its button.
                    worker_states_ = ChannelStates{
                        locomotive, store::metric_name(of_channels), epoch,
                        channel_states(store::load_trends(*catalog, of_channels, context, found)),
                        channel_states(
                            store::load_trends(*catalog, Metric::rpm_mean, context, found))};
                }
                outcome.channels = worker_states_->channels;
                outcome.tachometers = worker_states_->tachometers;
                // A tap on a channel loads that channel's series alone.
                const store::TrendSet set =
                    channel.isEmpty()
                        ? store::TrendSet{}
                        : store::load_trends(*catalog, chosen, context, found, channel);
                for (const store::ChannelTrend& trend : set.trends) {
                    if (trend.channel == channel) {
                        outcome.series =
                            series_map(set, trend, context.judging(*found, channel, chosen),
                                       store::metric_unit(chosen, context.analysis.unit));
                    }
                }
                // A baseline start is shown only when one is configured for this locomotive.
                if (const auto it = context.baseline_starts.find(store::locomotive_text(*found));
                    it != context.baseline_starts.end()) {
                    outcome.baseline_start = it->second.toString(DATE_FORMAT);
                }
            }
        } catch (const std::exception& e) {
            log::failure(
                QStringLiteral("Ошибка построения тренда %1, канал %2").arg(locomotive, channel),
                e);
            // Both caches are dropped so the next select reopens the catalogue and recomputes the
            // states.
            worker_catalog_.reset();
            worker_states_.reset();
            outcome.error = READ_FAILED;
        }
        QMetaObject::invokeMethod(
            this, [this, outcome = std::move(outcome)]() mutable { finish_view(outcome); },
            Qt::QueuedConnection);
    });
}

void TrendsManager::finish_view(ViewOutcome& outcome) {
    // A result from an older select is discarded without clearing the busy flag.
    if (outcome.generation != view_generation_->load()) {
        return;
    }
    set_busy(&TrendsManager::view_busy_, false);
    locomotive_ = std::move(outcome.locomotive);
    metric_ = std::move(outcome.metric);
    channel_ = std::move(outcome.channel);
    channels_ = std::move(outcome.channels);
    tachometers_ = std::move(outcome.tachometers);
    series_ = std::move(outcome.series);
    baseline_start_ = std::move(outcome.baseline_start);
    // viewChanged fires once, after every field has been replaced.
    emit viewChanged();
    set_error(outcome.error);
}

void TrendsManager::refreshAttention() {
    attention_asked_ = true;
    request_list(
        attention_generation_, &TrendsManager::attention_busy_,
        QStringLiteral("Ошибка построения списка «Требуют внимания»"),
        [](catalog::Catalog& catalog) {
            QVariantList list;
            // The attention list always judges the latest v_rms values.
            const store::TrendSet set =
                store::load_latest(catalog, Metric::v_rms, store::TrendContext::current());
            for (const store::AttentionItem& item : store::attention_list(set)) {
                list.append(attention_map(item));
            }
            return list;
        },
        [this](QVariantList list) {
            attention_ = std::move(list);
            emit attentionChanged();
        });
}

void TrendsManager::reload() {
    // The catalogue or a baseline start changed: every state is judged anew.
    ++*states_epoch_;
    // Only requests the UI has actually made are re-run. select also needs a locomotive to have
    // been chosen.
    if (locomotives_asked_) {
        refreshLocomotives();
    }
    if (!asked_locomotive_.isEmpty()) {
        select(asked_locomotive_, asked_metric_, asked_channel_);
    }
    if (attention_asked_) {
        refreshAttention();
    }
}

// Acts on the last locomotive asked for, not on the one currently shown. On success it clears the
// error and reloads, and the epoch increment forces the channel states to be judged anew.
bool TrendsManager::store_baseline_start(const std::optional<QDate>& since) {
    if (asked_locomotive_.isEmpty()) {
        set_error(QStringLiteral("Тепловоз не выбран"));
        return false;
    }
    try {
        config::baselines_file().set_start(asked_locomotive_, since);
    } catch (const std::exception& e) {
        log::failure(QStringLiteral("Не удалось сохранить базовый уровень тепловоза %1")
                         .arg(asked_locomotive_),
                     e);
        set_error(QStringLiteral("Не удалось сохранить базовый уровень"));
        return false;
    }
    set_error({});
    reload();
    return true;
}

bool TrendsManager::setBaselineStart(const QString& date) {
    // Day and month may have one or two digits, and surrounding whitespace is trimmed. Any text
    // that does not parse sets an error and stores nothing.
    const QDate since = QDate::fromString(date.trimmed(), QStringLiteral("d.M.yyyy"));
    if (!since.isValid()) {
        set_error(QStringLiteral("Дата «%1» не распознана: нужна дд.мм.гггг").arg(date.trimmed()));
        return false;
    }
    return store_baseline_start(since);
}

bool TrendsManager::clearBaselineStart() {
    // An empty optional removes the locomotive's baseline start.
    return store_baseline_start(std::nullopt);
}

}  // namespace vorna::managers

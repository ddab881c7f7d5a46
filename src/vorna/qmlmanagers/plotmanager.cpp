/*
 * Serves the plot page for one measurement file at a time. openFile opens the file and sends QML
 * its attributes, every channel's samples and the tachometer pulse starts, then builds the
 * overview envelopes. plotData later turns one window into grid and pair figures, which it sends
 * as page sources and data. The helpers that read the file throw std::logic_error when no file is
 * open. The slots catch every std::exception and log it instead of letting it propagate. Opening a
 * file closes the previous one and resets the overview.
 */
#include "plotmanager.h"

#include <vorna/store/plotwindow.h>

#include <vorna/common/approot.h>
#include <vorna/common/decimal.h>
#include <vorna/common/numbertext.h>
#include <vorna/common/runlog.h>
#include <vorna/config/configfile.h>
#include <vorna/probe/isolatedreader.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <exception>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace vorna::managers {
namespace {

using config::ConfigFile;
using hdf::HDFFile;
using utils::PlotFigure;
using utils::PlotTrace;

QString text(std::string_view view) {
    // Takes the view's length explicitly, so the view needs no terminating zero.
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

QString number_string(double value) {
    return QString::fromStdString(number_text(value));
}

QString sample_size_text(std::int64_t number_of_samples) {
    // Seconds are the sample count over DEFAULT_SAMPLE_RATE, rounded to three decimals, followed
    // by the raw count in brackets.
    const double seconds = static_cast<double>(number_of_samples) / ConfigFile::DEFAULT_SAMPLE_RATE;
    return QStringLiteral("%1 сек. (%2)")
        .arg(number_string(round_decimals(seconds, 3)))
        .arg(number_of_samples);
}

template <typename T>
QString or_absent(const std::optional<T>& value) {
    if (!value) {
        return PlotManager::no_info_str;
    }
    if constexpr (std::is_same_v<T, double>) {
        return number_string(*value);
    } else {
        return *value;
    }
}

// All samples of one channel as doubles, read in pieces so that no second
// full-length buffer is needed.
QList<double> channel_samples(const hdf::VibrationDataset& dataset) {
    // Reads 65536 floats at a time; the full-length list is reserved once up front.
    constexpr std::size_t PIECE = 1 << 16;
    QList<double> samples;
    samples.reserve(static_cast<qsizetype>(dataset.size()));
    std::vector<float> piece(PIECE);
    for (std::int64_t at = 0; at < dataset.size();) {
        const std::size_t read = dataset.read_range_into(at, piece);
        // A read that returns nothing ends the loop, which would otherwise never advance; the list
        // can then be shorter than the dataset.
        if (read == 0) {
            break;
        }
        samples.append(QList<double>(piece.begin(), piece.begin() + static_cast<long>(read)));
        at += static_cast<std::int64_t>(read);
    }
    return samples;
}

}  // namespace

PlotManager::PlotManager(QObject* parent) : QObject(parent) {}

PlotManager::~PlotManager() = default;

std::filesystem::path PlotManager::template_root() {
    // A configured application root takes precedence over the one found at run time.
    if (!ConfigFile::APP_ROOT_PATH.isEmpty()) {
        return std::filesystem::path(ConfigFile::APP_ROOT_PATH.toStdString());
    }
    return application_root();
}

// Date and time become separate fields with their own formats; each absent attribute becomes
// no_info_str.
QVariantMap PlotManager::file_info_dict(const HDFFile& file, const QString& path) {
    const std::optional<QDateTime> date_time = file.date_time();
    const std::optional<std::int64_t> samples = file.number_of_samples();
    return QVariantMap{
        {QStringLiteral("path"), path},
        {QStringLiteral("name"), QFileInfo(path).fileName()},
        {QStringLiteral("date"),
         date_time ? date_time->toString(QStringLiteral("dd.MM.yyyy")) : no_info_str},
        {QStringLiteral("time"),
         date_time ? date_time->toString(QStringLiteral("HH:mm:ss")) : no_info_str},
        {QStringLiteral("sampleSize"), samples ? sample_size_text(*samples) : no_info_str},
        {QStringLiteral("trainType"), or_absent(file.train_type())},
        {QStringLiteral("trainSerial"), or_absent(file.train_serial())},
        {QStringLiteral("mileage"), or_absent(file.mileage())},
        {QStringLiteral("workMode"), or_absent(file.working_mode())},
        {QStringLiteral("loadLevel"), or_absent(file.load_level())},
        {QStringLiteral("technicalCondition"), or_absent(file.technical_condition())},
    };
}

void PlotManager::open_data_file(const QString& path) {
    // The old file is closed first, so if opening the new one throws, no file is held.
    closeFile();
    data_file.emplace(store::open_for_plot(path));
}

QVariantList PlotManager::sample_list() const {
    if (!data_file) {
        throw std::logic_error("No measurement file is open");
    }
    QVariantList sides;
    // Sides follow unit_indices, each with SENSOR_AMOUNT channels. A missing unit or channel gives
    // a null entry, so positions stay aligned.
    for (const std::string_view unit : HDFFile::unit_indices) {
        const QString unit_name = text(unit);
        const bool has_unit = data_file->has_unit(unit_name);
        QVariantList channels;
        for (int channel = 0; channel < ConfigFile::SENSOR_AMOUNT; ++channel) {
            std::optional<hdf::VibrationDataset> dataset;
            if (has_unit) {
                dataset = data_file->get_vibration_dataset(unit_name, channel);
            }
            // One variant per channel, not per sample: 16 × 2^21 samples must fit.
            channels.append(dataset ? QVariant::fromValue(channel_samples(*dataset)) : QVariant());
        }
        sides.append(QVariant(channels));
    }
    return sides;
}

QVariantList PlotManager::pulse_list() const {
    if (!data_file) {
        throw std::logic_error("No measurement file is open");
    }
    // One slot per tachometer name, each null until filled. An index outside them or an empty
    // start array leaves its slot null.
    QVariantList pulses(static_cast<qsizetype>(ConfigFile::TACHOMETER_NAMES.size()));
    for (const int index : data_file->available_tachometers()) {
        const auto starts = data_file->get_tachometer_start_array(index);
        if (!starts || starts->empty() || index < 0 || index >= pulses.size()) {
            continue;
        }
        QList<int> list;
        list.reserve(static_cast<qsizetype>(starts->size()));
        for (const std::uint32_t start : *starts) {
            // The UI reads plain ints; a start past INT_MAX would wrap into a
            // wrong place rather than fail.
            if (start > static_cast<std::uint32_t>(INT_MAX)) {
                // openFile catches this, so the whole file is then refused.
                throw std::out_of_range("A pulse start lies beyond any sample index");
            }
            list.append(static_cast<int>(start));
        }
        pulses[index] = QVariant::fromValue(list);
    }
    return pulses;
}

std::pair<PlotFigure, PlotFigure> PlotManager::figures(int range_index) const {
    if (!data_file) {
        throw std::logic_error("No measurement file is open");
    }
    // Gives the grid figure and the pair figure of window range_index.
    return store::window_figures(*data_file, range_index);
}

PlotManager::Pages PlotManager::render_pages(int range_index,
                                             const std::filesystem::path& root) const {
    if (!data_file) {
        throw std::logic_error("No measurement file is open");
    }
    return store::render_pages(*data_file, range_index, root);
}

void PlotManager::openFile(const QString& path) {
    // Failures end here: an exception must not unwind through Qt's or the
    // UI's calling code.
    try {
        // Everything is read before anything is emitted, so QML gets either a complete file or
        // nothing at all.
        open_data_file(path);
        const QVariantMap info = file_info_dict(*data_file, path);
        const QVariantList samples = sample_list();
        const QVariantList pulses = pulse_list();
        // An absent count is taken as 0; a count beyond INT_MAX is refused because the signal
        // carries an int.
        const std::int64_t number_of_samples = data_file->number_of_samples().value_or(0);
        if (number_of_samples < 0 || number_of_samples > INT_MAX) {
            throw std::out_of_range("number_of_samples does not fit the signal");
        }
        // Built from the same sample lists QML receives, with max_plot_size passed to the
        // overview.
        overview_ = PlotOverview(samples, max_plot_size);
        emit fileOpenedInfo(info, samples, pulses, static_cast<int>(number_of_samples));
        emit overviewReady(overview_.envelopes(), overview_.window_count());
    } catch (const std::exception& e) {
        // A file that opened but could not be read through is not held:
        // windows would be drawn from it later.
        closeFile();
        log::failure(QStringLiteral("Ошибка открытия файла %1").arg(path), e);
    }
}

void PlotManager::closeFile() {
    // The overview is reset even when no file is open.
    overview_ = PlotOverview();
    if (data_file) {
        data_file->close();
        data_file.reset();
    }
}

void PlotManager::plotData(int range_index) {
    try {
        // The template root is looked up again on every call, so a changed configured root takes
        // effect on the next window.
        const std::filesystem::path root = template_root();
        const auto [grid_figure, pair_figure] = figures(range_index);
        // Each figure is serialised once for its page and its in-place update.
        const QJsonObject options = chart_options();
        const PlotFigure::ScriptJson grid = grid_figure.script_json(options);
        const PlotFigure::ScriptJson pair = pair_figure.script_json(options);
        // Pages are made from the same serialised figures that are emitted just below.
        const Pages pages = store::pages_of(grid, pair, root);
        // A trailing separator makes the path a base for relative references as it stands.
        QString root_path = QString::fromStdString(root.string());
        if (!root_path.endsWith(u'/')) {
            root_path += u'/';
        }
        // The page sources go out before the data that updates them in place.
        emit setWebSource(pages.grid, pages.pair, root_path);
        emit setWebData(grid.figure(), pair.figure(), range_index);
    } catch (const std::exception& e) {
        log::failure(QStringLiteral("Ошибка построения графиков, окно %1").arg(range_index), e);
    }
}

void PlotManager::setRange(int /*range_index*/) {}

QVariantMap PlotManager::overview(int side, int channel) const {
    // Answers from the overview built when the file opened; after closeFile that is an empty
    // overview.
    return overview_.side_envelope(side, channel);
}

}  // namespace vorna::managers

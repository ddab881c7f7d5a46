#include "plotmanager.h"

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

const std::array<QString, 4> MARK_COLOURS = {QStringLiteral("black"), QStringLiteral("BlueViolet"),
                                             QStringLiteral("olive"), QStringLiteral("DarkOrange")};

constexpr int GRID_ROWS = ConfigFile::SENSOR_AMOUNT;
constexpr int GRID_COLS = ConfigFile::SIDE_AMOUNT;

QString text(std::string_view view) {
    return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size()));
}

QString number_string(double value) {
    return QString::fromStdString(number_text(value));
}

// A stored rate that cannot be divided by falls back to the boards' rate.
double usable_rate(std::optional<double> rate) {
    if (rate && std::isfinite(*rate) && *rate > 0) {
        return *rate;
    }
    return ConfigFile::DEFAULT_SAMPLE_RATE;
}

QString sample_size_text(std::int64_t number_of_samples) {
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
    constexpr std::size_t PIECE = 1 << 16;
    QList<double> samples;
    samples.reserve(static_cast<qsizetype>(dataset.size()));
    std::vector<float> piece(PIECE);
    for (std::int64_t at = 0; at < dataset.size();) {
        const std::size_t read = dataset.read_range_into(at, piece);
        if (read == 0) {
            break;
        }
        samples.append(QList<double>(piece.begin(), piece.begin() + static_cast<long>(read)));
        at += static_cast<std::int64_t>(read);
    }
    return samples;
}

}  // namespace

QString fill_plot_template(const QString& page_template, const QString& fragment) {
    static const QRegularExpression placeholder(QStringLiteral(R"(\{\{\s*div\s*\}\})"));
    // Spliced by hand: the fragment is inserted as it is, never scanned for
    // placeholders or back-references itself.
    QString page;
    qsizetype copied = 0;
    auto matches = placeholder.globalMatch(page_template);
    if (!matches.hasNext()) {
        throw std::runtime_error("The page template has no placeholder {{ div }}");
    }
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        page += QStringView(page_template).mid(copied, match.capturedStart() - copied);
        page += fragment;
        copied = match.capturedEnd();
    }
    page += QStringView(page_template).mid(copied);
    return page;
}

PlotManager::PlotManager(QObject* parent) : QObject(parent) {}

PlotManager::~PlotManager() = default;

QJsonObject PlotManager::chart_options() {
    return QJsonObject{
        {QStringLiteral("displaylogo"), false},
        {QStringLiteral("showTips"), false},
        {QStringLiteral("displayModeBar"), true},
        {QStringLiteral("modeBarButtonsToRemove"), QJsonArray{QStringLiteral("toImage")}},
    };
}

std::filesystem::path PlotManager::template_root() {
    if (!ConfigFile::APP_ROOT_PATH.isEmpty()) {
        return std::filesystem::path(ConfigFile::APP_ROOT_PATH.toStdString());
    }
    return application_root();
}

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
    closeFile();
    // A helper reads every object of the file first: one that would crash
    // the library is refused here instead of ending the application.
    probe::IsolatedReader().verify(path);
    // Read-only, so files on write-protected media or without write
    // permission can be viewed too.
    data_file.emplace(HDFFile::open_file_read_only(std::filesystem::path(path.toStdString())));
}

QVariantList PlotManager::sample_list() const {
    if (!data_file) {
        throw std::logic_error("No measurement file is open");
    }
    QVariantList sides;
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
    const HDFFile& file = *data_file;
    const std::int64_t a = static_cast<std::int64_t>(range_index) * max_plot_size;
    const std::int64_t b = a + max_plot_size;
    if (a < 0) {
        throw PlotWindowError("The window starts before the first sample");
    }

    PlotFigure grid(GRID_ROWS, GRID_COLS, 0.005, 0.001);
    grid.set_linked_axes(true, true);
    PlotFigure pair(ConfigFile::SIDE_AMOUNT, 1, 0.0, 0.08);
    pair.set_linked_axes(true, true);

    // Sides by their group names; a side's title is its display name, over
    // its own column and row even when the other side is absent.
    const QStringList units = file.available_units();
    std::array<bool, ConfigFile::SIDE_AMOUNT> drawn{};
    double lowest = 0;
    double highest = 0;
    for (int side = 0; side < ConfigFile::SIDE_AMOUNT; ++side) {
        const QString& side_name = ConfigFile::SIDE_NAMES[side];
        if (!units.contains(side_name)) {
            continue;
        }
        const QString title = file.get_unit_name(side_name).value_or(side_name);
        grid.set_cell_title(1, side + 1, title);
        pair.set_cell_title(side + 1, 1, title);

        for (int channel = 0; channel < ConfigFile::SENSOR_AMOUNT; ++channel) {
            const auto dataset = file.get_vibration_dataset(side_name, channel);
            if (!dataset) {
                continue;
            }
            const std::vector<float> values = dataset->read_range(a, b);
            if (values.empty()) {
                throw PlotWindowError("The window lies past the end of the samples");
            }
            const double rate = usable_rate(file.get_sensor_sample_rate(side_name, channel));
            PlotTrace trace;
            trace.name = QStringLiteral("%1 %2").arg(side_name).arg(
                side * ConfigFile::SENSOR_AMOUNT + channel + 1);
            trace.x.reserve(values.size());
            trace.y.reserve(values.size());
            for (std::size_t i = 0; i < values.size(); ++i) {
                trace.x.push_back(static_cast<double>(a + static_cast<std::int64_t>(i)) / rate);
                trace.y.push_back(values[i]);
            }
            const auto [least, greatest] = std::minmax_element(values.begin(), values.end());
            lowest = std::min(lowest, static_cast<double>(*least));
            highest = std::max(highest, static_cast<double>(*greatest));

            trace.row = channel + 1;
            trace.col = side + 1;
            if (side == 0) {
                grid.set_y_axis_title(channel + 1, 1, QString::number(channel + 1));
            }
            PlotTrace pair_trace = trace;
            pair_trace.row = side + 1;
            pair_trace.col = 1;
            grid.add_trace(std::move(trace));
            pair.add_trace(std::move(pair_trace));
            drawn[side] = true;
        }
    }

    // Each tachometer once, in one colour, over every cell of each drawn
    // side; its legend entry goes with the first mark of the first drawn side.
    const int legend_side = drawn[0] ? 0 : 1;
    std::size_t colour_index = 0;
    for (const int index : file.available_tachometers()) {
        const QString& colour = MARK_COLOURS[colour_index++ % MARK_COLOURS.size()];
        const auto starts = file.get_tachometer_start_array(index);
        if (!starts) {
            continue;
        }
        const double period = 1.0 / usable_rate(file.get_tachometer_sample_rate(index));
        const QString name = file.get_tachometer_name(index).value_or(
            index >= 0 && index < ConfigFile::TACHOMETER_NAMES.size()
                ? ConfigFile::TACHOMETER_NAMES[index]
                : QString::number(index));
        std::vector<double> marks;
        for (const std::uint32_t start : *starts) {
            if (a < start && start < b) {
                marks.push_back(static_cast<double>(start) * period);
            }
        }
        const auto mark_trace = [&](double x, int row, int col, bool legend) {
            PlotTrace trace;
            trace.name = name;
            trace.x = {x, x};
            trace.y = {lowest, highest};
            trace.row = row;
            trace.col = col;
            trace.line = utils::LineStyle{colour, QStringLiteral("dash"), 2.0};
            trace.legendgroup = name;
            trace.showlegend = legend;
            return trace;
        };
        for (int side = 0; side < ConfigFile::SIDE_AMOUNT; ++side) {
            if (!drawn[side]) {
                continue;
            }
            for (int row = 1; row <= GRID_ROWS; ++row) {
                for (std::size_t m = 0; m < marks.size(); ++m) {
                    grid.add_trace(mark_trace(marks[m], row, side + 1,
                                              side == legend_side && row == 1 && m == 0));
                }
            }
            for (std::size_t m = 0; m < marks.size(); ++m) {
                pair.add_trace(mark_trace(marks[m], side + 1, 1, side == legend_side && m == 0));
            }
        }
    }

    const utils::PlotMargins margins{20, 20, 20, 20};
    grid.set_margins(margins);
    pair.set_margins(margins);
    return {std::move(grid), std::move(pair)};
}

PlotManager::Pages PlotManager::render_pages(int range_index,
                                             const std::filesystem::path& root) const {
    const auto [grid, pair] = figures(range_index);
    const QJsonObject options = chart_options();
    return pages_of(grid.script_json(options), pair.script_json(options), root);
}

PlotManager::Pages PlotManager::pages_of(const PlotFigure::ScriptJson& grid,
                                         const PlotFigure::ScriptJson& pair,
                                         const std::filesystem::path& root) {
    const QString grid_fragment = grid.html_fragment();
    const QString pair_fragment = pair.html_fragment();

    // Read on every call, so an edited template shows at the next window.
    QFile file(QString::fromStdString((root / template_name.toStdString()).string()));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(QStringLiteral("Cannot read %1: %2")
                                     .arg(file.fileName(), file.errorString())
                                     .toStdString());
    }
    const QString page_template = QString::fromUtf8(file.readAll());
    return Pages{fill_plot_template(page_template, grid_fragment),
                 fill_plot_template(page_template, pair_fragment)};
}

void PlotManager::openFile(const QString& path) {
    // Failures end here: an exception must not unwind through Qt's or the
    // UI's calling code.
    try {
        open_data_file(path);
        const QVariantMap info = file_info_dict(*data_file, path);
        const QVariantList samples = sample_list();
        const QVariantList pulses = pulse_list();
        const std::int64_t number_of_samples = data_file->number_of_samples().value_or(0);
        if (number_of_samples < 0 || number_of_samples > INT_MAX) {
            throw std::out_of_range("number_of_samples does not fit the signal");
        }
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
    overview_ = PlotOverview();
    if (data_file) {
        data_file->close();
        data_file.reset();
    }
}

void PlotManager::plotData(int range_index) {
    try {
        const std::filesystem::path root = template_root();
        const auto [grid_figure, pair_figure] = figures(range_index);
        // Each figure is serialised once for its page and its in-place update.
        const QJsonObject options = chart_options();
        const PlotFigure::ScriptJson grid = grid_figure.script_json(options);
        const PlotFigure::ScriptJson pair = pair_figure.script_json(options);
        const Pages pages = pages_of(grid, pair, root);
        // A trailing separator makes the path a base for relative references as it stands.
        QString root_path = QString::fromStdString(root.string());
        if (!root_path.endsWith(u'/')) {
            root_path += u'/';
        }
        emit setWebSource(pages.grid, pages.pair, root_path);
        emit setWebData(grid.figure(), pair.figure(), range_index);
    } catch (const std::exception& e) {
        log::failure(QStringLiteral("Ошибка построения графиков, окно %1").arg(range_index), e);
    }
}

void PlotManager::setRange(int /*range_index*/) {}

QVariantMap PlotManager::overview(int side, int channel) const {
    return overview_.side_envelope(side, channel);
}

}  // namespace vorna::managers

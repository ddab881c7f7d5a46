/*
 * Turns one window of a stored file into two figures and then into two HTML pages. window_figures
 * reads the window from each vibration channel of each present side into a grid (a row per
 * channel, a column per side) and into a pair figure (a row per side, its channels overlaid), then
 * adds tachometer marks to both. render_pages chains window_figures, chart_options and pages_of,
 * which reads the template and splices each figure's fragment in through fill_plot_template.
 */
#include "plotwindow.h"

#include <vorna/config/configfile.h>
#include <vorna/probe/isolatedreader.h>

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace vorna::store {
namespace {

using config::ConfigFile;
using hdf::HDFFile;
using utils::PlotFigure;
using utils::PlotTrace;

// Picked by a tachometer's position in available_tachometers, cycling: the fifth one gets black
// again.
const std::array<QString, 4> MARK_COLOURS = {QStringLiteral("black"), QStringLiteral("BlueViolet"),
                                             QStringLiteral("olive"), QStringLiteral("DarkOrange")};

constexpr int GRID_ROWS = ConfigFile::SENSOR_AMOUNT;
constexpr int GRID_COLS = ConfigFile::SIDE_AMOUNT;

}  // namespace

// A missing, NaN, infinite, zero or negative rate gives the default, so dividing by the result
// stays finite.
double usable_rate(std::optional<double> rate) {
    if (rate && std::isfinite(*rate) && *rate > 0) {
        return *rate;
    }
    return ConfigFile::DEFAULT_SAMPLE_RATE;
}

HDFFile open_for_plot(const QString& path) {
    // A helper reads every object of the file first: one that would crash
    // the library is refused here instead of ending the process.
    probe::IsolatedReader().verify(path);
    // Read-only, so files on write-protected media or without write
    // permission can be viewed too.
    return HDFFile::open_file_read_only(std::filesystem::path(path.toStdString()));
}

QString fill_plot_template(const QString& page_template, const QString& fragment) {
    // Matches "{{div}}" and "{{ div }}" alike, with any whitespace inside the braces; static, so
    // it is compiled once.
    static const QRegularExpression placeholder(QStringLiteral(R"(\{\{\s*div\s*\}\})"));
    // Spliced by hand: the fragment is inserted as it is, never scanned for
    // placeholders or back-references itself.
    QString page;
    qsizetype copied = 0;
    auto matches = placeholder.globalMatch(page_template);
    if (!matches.hasNext()) {
        throw std::runtime_error("The page template has no placeholder {{ div }}");
    }
    // Every placeholder gets the fragment: "a{{div}}b{{ div }}c" with fragment F gives "aFbFc".
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        page += QStringView(page_template).mid(copied, match.capturedStart() - copied);
        page += fragment;
        copied = match.capturedEnd();
    }
    page += QStringView(page_template).mid(copied);
    return page;
}

// The mode bar is shown, but without its image-export button.
QJsonObject chart_options() {
    return QJsonObject{
        {QStringLiteral("displaylogo"), false},
        {QStringLiteral("showTips"), false},
        {QStringLiteral("displayModeBar"), true},
        {QStringLiteral("modeBarButtonsToRemove"), QJsonArray{QStringLiteral("toImage")}},
    };
}

std::pair<PlotFigure, PlotFigure> window_figures(const HDFFile& file, int range_index) {
    // Window 2 gives a = 2048 and b = 3072; a negative index makes a negative and is refused.
    const std::int64_t a = static_cast<std::int64_t>(range_index) * PLOT_WINDOW_SIZE;
    const std::int64_t b = a + PLOT_WINDOW_SIZE;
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
    // Sides that got at least one trace; only these get tachometer marks, and they decide the
    // legend side.
    std::array<bool, ConfigFile::SIDE_AMOUNT> drawn{};
    // Both start at zero, so the mark lines always reach zero: values all within 3..5 give lines
    // from 0 to 5.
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
            // Only an empty read is an error; a shorter, non-empty read at the end of the data is
            // plotted as it is.
            const std::vector<float> values = dataset->read_range(a, b);
            if (values.empty()) {
                throw PlotWindowError("The window lies past the end of the samples");
            }
            const double rate = usable_rate(file.get_sensor_sample_rate(side_name, channel));
            PlotTrace trace;
            // Numbering runs on across sides: channel 0 of side 1 is numbered SENSOR_AMOUNT + 1.
            trace.name = QStringLiteral("%1 %2").arg(side_name).arg(
                side * ConfigFile::SENSOR_AMOUNT + channel + 1);
            trace.x.reserve(values.size());
            trace.y.reserve(values.size());
            for (std::size_t i = 0; i < values.size(); ++i) {
                // Seconds from the first sample: at a rate of 1024, sample 2048 lies at 2.0.
                trace.x.push_back(static_cast<double>(a + static_cast<std::int64_t>(i)) / rate);
                trace.y.push_back(values[i]);
            }
            // The range is kept over every trace of both sides, so each mark line spans all of it.
            const auto [least, greatest] = std::minmax_element(values.begin(), values.end());
            lowest = std::min(lowest, static_cast<double>(*least));
            highest = std::max(highest, static_cast<double>(*greatest));

            trace.row = channel + 1;
            trace.col = side + 1;
            if (side == 0) {
                grid.set_y_axis_title(channel + 1, 1, QString::number(channel + 1));
            }
            // Copied before the moves below; in the pair figure all channels of a side share its
            // one row.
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
        // Advanced before the check below, so a tachometer without starts still uses up its
        // colour.
        const QString& colour = MARK_COLOURS[colour_index++ % MARK_COLOURS.size()];
        const auto starts = file.get_tachometer_start_array(index);
        if (!starts) {
            continue;
        }
        const double period = 1.0 / usable_rate(file.get_tachometer_sample_rate(index));
        // Stored name first, else the configured name for that index, else the index as a number.
        const QString name = file.get_tachometer_name(index).value_or(
            index >= 0 && index < ConfigFile::TACHOMETER_NAMES.size()
                ? ConfigFile::TACHOMETER_NAMES[index]
                : QString::number(index));
        std::vector<double> marks;
        for (const std::uint32_t start : *starts) {
            // Starts are compared with the window's sample indices, both ends exclusive, and
            // placed at start times the tachometer's own period.
            if (a < start && start < b) {
                marks.push_back(static_cast<double>(start) * period);
            }
        }
        // A dashed vertical line at x from lowest to highest; all marks of one tachometer share
        // name, colour and legend group.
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
            // Every row of the side's column gets every mark, but the legend flag is set on row
            // 1's first mark only.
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

PlotPages pages_of(const PlotFigure::ScriptJson& grid, const PlotFigure::ScriptJson& pair,
                   const std::filesystem::path& root) {
    const QString grid_fragment = grid.html_fragment();
    const QString pair_fragment = pair.html_fragment();

    // Read on every call, so an edited template shows at the next window.
    QFile file(QString::fromStdString((root / PLOT_TEMPLATE_NAME.toStdString()).string()));
    // An unreadable template throws with its path and the reason Qt gives.
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(QStringLiteral("Cannot read %1: %2")
                                     .arg(file.fileName(), file.errorString())
                                     .toStdString());
    }
    const QString page_template = QString::fromUtf8(file.readAll());
    return PlotPages{fill_plot_template(page_template, grid_fragment),
                     fill_plot_template(page_template, pair_fragment)};
}

PlotPages render_pages(const HDFFile& file, int range_index, const std::filesystem::path& root) {
    const auto [grid, pair] = window_figures(file, range_index);
    const QJsonObject options = chart_options();
    return pages_of(grid.script_json(options), pair.script_json(options), root);
}

}  // namespace vorna::store

#pragma once

#include <vorna/hdf/hdffile.h>
#include <vorna/utils/plotfigure.h>

#include <QJsonObject>
#include <QString>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <utility>

// One window of a stored file as charts: a grid of sixteen plots and a pair
// of plots, as figures and as pages made from the template "plot.html" of
// the application root.
namespace vorna::store {

// A window of samples that the file does not have: it starts before the
// first sample or at or after the end of the data.
class PlotWindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Samples per window.
inline constexpr int PLOT_WINDOW_SIZE = 1024;
// The name of the template in the application root.
inline const QString PLOT_TEMPLATE_NAME = QStringLiteral("plot.html");

// The two rendered pages of one window.
struct PlotPages {
    QString grid;
    QString pair;
};

// A stored rate that cannot be divided by falls back to the boards' rate.
double usable_rate(std::optional<double> rate);

// The file at `path` opened read-only for plotting, after a helper has read
// every object of it. Throws probe::StoredFileError for a file that cannot
// be read and the library's errors.
hdf::HDFFile open_for_plot(const QString& path);

// The chart options passed with every chart.
QJsonObject chart_options();

// The two figures of window `range_index` of `file`.
std::pair<utils::PlotFigure, utils::PlotFigure> window_figures(const hdf::HDFFile& file,
                                                               int range_index);

// The two pages of these figures, from the template in `root`.
PlotPages pages_of(const utils::PlotFigure::ScriptJson& grid,
                   const utils::PlotFigure::ScriptJson& pair, const std::filesystem::path& root);

// The two pages of window `range_index` of `file`, from the template in `root`.
PlotPages render_pages(const hdf::HDFFile& file, int range_index,
                       const std::filesystem::path& root);

// Fills the placeholder of `page_template` with `fragment`, inserted as it
// is. Throws std::runtime_error when the template has no placeholder.
QString fill_plot_template(const QString& page_template, const QString& fragment);

}  // namespace vorna::store

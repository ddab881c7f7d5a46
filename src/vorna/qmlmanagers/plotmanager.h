#pragma once

#include "plotoverview.h"

#include <vorna/hdf/hdffile.h>
#include <vorna/store/plotwindow.h>
#include <vorna/utils/plotfigure.h>

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <utility>

namespace vorna::managers {

using store::fill_plot_template;
using store::PlotWindowError;

// The plot view's bridge: opens one measurement file and hands the UI its
// information and samples; renders one window of samples as two chart pages
// (a grid of sixteen plots and a pair of plots) from the template "plot.html"
// of the application root.
class PlotManager : public QObject {
    Q_OBJECT

public:
    static constexpr int max_plot_size = store::PLOT_WINDOW_SIZE;
    static inline const QString no_info_str = QStringLiteral("Отсутствует");
    // The name of the template in the application root.
    static inline const QString template_name = store::PLOT_TEMPLATE_NAME;

    using Pages = store::PlotPages;

    explicit PlotManager(QObject* parent = nullptr);
    ~PlotManager() override;

    // The chart options passed with every chart.
    static QJsonObject chart_options() { return store::chart_options(); }

    // The file information map of an open file opened with `path`.
    static QVariantMap file_info_dict(const hdf::HDFFile& file, const QString& path);

    // The operations behind the slots; these throw where the slots log.
    // Closes the held file and opens `path` read-only as the held file.
    void open_data_file(const QString& path);
    // The whole samples of every channel and the pulse starts of the held
    // file, as fileOpenedInfo carries them.
    QVariantList sample_list() const;
    QVariantList pulse_list() const;
    // The two figures of window `range_index` of the held file.
    std::pair<utils::PlotFigure, utils::PlotFigure> figures(int range_index) const;
    // The two pages of window `range_index`, from the template in `root`.
    Pages render_pages(int range_index, const std::filesystem::path& root) const;
    // The two pages of these figures, from the template in `root`.
    static Pages pages_of(const utils::PlotFigure::ScriptJson& grid,
                          const utils::PlotFigure::ScriptJson& pair,
                          const std::filesystem::path& root) {
        return store::pages_of(grid, pair, root);
    }
    bool has_file() const { return data_file.has_value(); }

    // The root the template is read from: the one start-up set, or the
    // default application root before any start-up ran.
    static std::filesystem::path template_root();

    // {"min", "max"} per window of `side`: every channel of it when
    // `channel` is -1, else that channel. Empty lists without a file.
    Q_INVOKABLE QVariantMap overview(int side, int channel) const;

public slots:
    void openFile(const QString& path);
    void closeFile();
    void plotData(int range_index);
    void setRange(int range_index);

signals:
    void fileOpenedInfo(const QVariantMap& info, const QVariantList& samples,
                        const QVariantList& pulses, int number_of_samples);
    void setWebSource(const QString& grid_page, const QString& pair_page, const QString& root_path);
    // The same window as figures only, for views that have a page loaded;
    // sent just after setWebSource.
    void setWebData(const QString& grid_figure, const QString& pair_figure, int range_index);
    // After fileOpenedInfo: the all-channel envelope of each side (A first)
    // and the number of windows of the file.
    void overviewReady(const QVariantList& sides, int window_count);

private:
    std::optional<hdf::HDFFile> data_file;
    PlotOverview overview_;
};

}  // namespace vorna::managers

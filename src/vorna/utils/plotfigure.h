#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

// A small model of an interactive chart figure: a grid of subplots with
// traces, turned into the charting library's JSON and into an HTML fragment
// that draws it. The page that holds the fragment loads the library.
namespace vorna::utils {

struct LineStyle {
    QString color;  // empty: the library's colour cycle
    QString dash;   // empty: solid
    std::optional<double> width;
};

// One line trace in one grid cell (row and col count from 1, top-left first).
struct PlotTrace {
    QString name;
    std::vector<double> x;
    std::vector<double> y;
    int row = 1;
    int col = 1;
    std::optional<LineStyle> line;
    QString legendgroup;  // empty: none
    std::optional<bool> showlegend;
};

struct PlotMargins {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

class PlotFigure {
public:
    // Spacings are fractions of the figure's width and height between
    // neighbouring columns and rows. Throws std::invalid_argument for an
    // empty grid or spacings that leave no room for the cells.
    PlotFigure(int rows, int cols, double horizontal_spacing, double vertical_spacing);

    int rows() const { return rows_; }
    int cols() const { return cols_; }

    // Links all x axes of the grid together, and all y axes.
    void set_linked_axes(bool x, bool y);
    void set_cell_title(int row, int col, const QString& title);
    void set_y_axis_title(int row, int col, const QString& title);
    // The least margins; the left one grows where the y tick labels and
    // titles need more room.
    void set_margins(const PlotMargins& margins) { margins_ = margins; }
    // Throws std::out_of_range for a cell outside the grid.
    void add_trace(PlotTrace trace);

    const std::vector<PlotTrace>& traces() const { return traces_; }

    // Axis number of a cell in the library's numbering: 1 for the top-left
    // cell, then along the rows.
    int axis_number(int row, int col) const;
    // [start, end] of a cell's column and row in figure fractions.
    std::pair<double, double> x_domain(int col) const;
    std::pair<double, double> y_domain(int row) const;

    QJsonArray data() const;
    QJsonObject layout() const;
    // {"data": [...], "layout": {...}}
    QJsonDocument to_json() const;

    // A <div> holding the chart element and the script that draws it into
    // that element with `config` (the library's chart options). `div_id`
    // names the chart element; empty: a fresh unique id. The library itself
    // must already be loaded by the page.
    QString to_html_fragment(const QJsonObject& config, const QString& div_id = {}) const;

    // The figure's data, layout and `config` as script-safe JSON texts, each
    // serialised once; a page fragment and an in-place update share them.
    struct ScriptJson {
        QByteArray data;
        QByteArray layout;
        QByteArray config;
        // {"data": ..., "layout": ..., "config": ...}
        QString figure() const;
        // What to_html_fragment gives for these texts.
        QString html_fragment(const QString& div_id = {}) const;
    };
    ScriptJson script_json(const QJsonObject& config) const;

private:
    void check_cell(int row, int col) const;

    int rows_;
    int cols_;
    double horizontal_spacing_;
    double vertical_spacing_;
    bool linked_x_ = false;
    bool linked_y_ = false;
    std::map<std::pair<int, int>, QString> cell_titles_;
    std::map<std::pair<int, int>, QString> y_axis_titles_;
    PlotMargins margins_;
    std::vector<PlotTrace> traces_;
};

// JSON text that is safe inside an HTML <script> element: the characters
// that could end the element or open a comment are written as \u escapes,
// which a JSON reader turns back into the same text.
QByteArray script_safe_json(const QJsonDocument& document);
QByteArray script_safe_json(const QJsonObject& object);
QByteArray script_safe_json(const QJsonArray& array);

}  // namespace vorna::utils

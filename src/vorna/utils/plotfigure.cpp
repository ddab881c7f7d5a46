/*
 * Models a grid of chart cells and turns it into the charting library's JSON and into an HTML
 * fragment. Cell titles, y-axis titles, linked-axis flags, margins and traces are stored first,
 * and every cell is checked against the grid when it is given. data() builds one scatter entry per
 * trace, and layout() builds one x/y axis pair per cell from the spacing-derived domains.
 * script_json serialises data, layout and config once with '<', '>' and '&' escaped, and
 * ScriptJson joins those texts either into one figure object or into a div plus a script calling
 * Plotly.newPlot.
 */
#include "plotfigure.h"

#include <QUuid>

#include <stdexcept>

namespace vorna::utils {
namespace {

QJsonArray numbers(const std::vector<double>& values) {
    QJsonArray array;
    for (const double value : values) {
        array.append(value);
    }
    return array;
}

// The library names the first axes "x"/"y" and later ones "x2", "y3" and so on, so number 1 gets
// no suffix and, say, 5 gets "5".
QString axis_suffix(int number) {
    return number == 1 ? QString() : QString::number(number);
}

QJsonArray domain_json(const std::pair<double, double>& domain) {
    return QJsonArray{domain.first, domain.second};
}

// The library reads '<' and '>' inside strings as the same characters when
// they are \u escapes; '&' too. Outside strings JSON has none of them.
QByteArray escaped(QByteArray text) {
    // The input is scanned byte by byte; bytes of multi-byte UTF-8 characters are never '<', '>'
    // or '&', so they pass through unchanged. Each escaped character grows by five bytes beyond
    // the reserved size.
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '<':
                out.append("\\u003c");
                break;
            case '>':
                out.append("\\u003e");
                break;
            case '&':
                out.append("\\u0026");
                break;
            default:
                out.append(c);
        }
    }
    return out;
}

}  // namespace

QByteArray script_safe_json(const QJsonDocument& document) {
    // Escaping runs over the whole serialised text, keys included; because these three characters
    // can only occur inside JSON strings, every replacement lands in a string.
    return escaped(document.toJson(QJsonDocument::Compact));
}

QByteArray script_safe_json(const QJsonObject& object) {
    return script_safe_json(QJsonDocument(object));
}

QByteArray script_safe_json(const QJsonArray& array) {
    return script_safe_json(QJsonDocument(array));
}

PlotFigure::PlotFigure(int rows, int cols, double horizontal_spacing, double vertical_spacing)
    : rows_(rows),
      cols_(cols),
      horizontal_spacing_(horizontal_spacing),
      vertical_spacing_(vertical_spacing) {
    // Rows and columns count from 1, so a 0 in either would leave no cells for check_cell to
    // accept.
    if (rows < 1 || cols < 1) {
        throw std::invalid_argument("A figure needs at least one row and one column");
    }
    // The gaps must leave a positive share for the cells: with 3 columns, a spacing of 0.5 gives
    // 0.5 × 2 = 1.0 and is refused, while 0.4 gives 0.8 and leaves 0.2 for the three columns.
    if (horizontal_spacing < 0 || vertical_spacing < 0 || horizontal_spacing * (cols - 1) >= 1.0 ||
        vertical_spacing * (rows - 1) >= 1.0) {
        throw std::invalid_argument("The spacing leaves no room for the cells");
    }
}

void PlotFigure::set_linked_axes(bool x, bool y) {
    linked_x_ = x;
    linked_y_ = y;
}

void PlotFigure::check_cell(int row, int col) const {
    // Bounds are 1-based and inclusive, matching PlotTrace's row and col.
    if (row < 1 || row > rows_ || col < 1 || col > cols_) {
        throw std::out_of_range("No such cell in the figure's grid");
    }
}

void PlotFigure::set_cell_title(int row, int col, const QString& title) {
    check_cell(row, col);
    // Keyed by (row, col), so setting a title again for the same cell replaces the earlier one.
    cell_titles_[{row, col}] = title;
}

void PlotFigure::set_y_axis_title(int row, int col, const QString& title) {
    check_cell(row, col);
    y_axis_titles_[{row, col}] = title;
}

void PlotFigure::add_trace(PlotTrace trace) {
    // The cell is checked before storing, so data() can later call axis_number for every stored
    // trace without it throwing.
    check_cell(trace.row, trace.col);
    traces_.push_back(std::move(trace));
}

int PlotFigure::axis_number(int row, int col) const {
    check_cell(row, col);
    // Row-major numbering from 1: in a 2×3 grid, cell (2, 1) is (2−1)×3+1 = 4.
    return (row - 1) * cols_ + col;
}

std::pair<double, double> PlotFigure::x_domain(int col) const {
    check_cell(1, col);
    // With 2 columns and spacing 0.1, width is (1−0.1)/2 = 0.45; column 2 starts at 1×(0.45+0.1) =
    // 0.55 and spans [0.55, 1.0].
    const double width = (1.0 - horizontal_spacing_ * (cols_ - 1)) / cols_;
    const double start = (col - 1) * (width + horizontal_spacing_);
    return {start, start + width};
}

std::pair<double, double> PlotFigure::y_domain(int row) const {
    check_cell(row, 1);
    // Row 1 is the top one; domains count from the bottom of the figure.
    const double height = (1.0 - vertical_spacing_ * (rows_ - 1)) / rows_;
    // With 2 rows and spacing 0.1, height is 0.45; row 1 starts at (2−1)×0.55 = 0.55, giving
    // [0.55, 1.0], and row 2 gets [0, 0.45].
    const double start = (rows_ - row) * (height + vertical_spacing_);
    return {start, start + height};
}

QJsonArray PlotFigure::data() const {
    QJsonArray data;
    for (const PlotTrace& trace : traces_) {
        const QString axis = axis_suffix(axis_number(trace.row, trace.col));
        QJsonObject object{
            {QStringLiteral("type"), QStringLiteral("scatter")},
            {QStringLiteral("name"), trace.name},
            {QStringLiteral("x"), numbers(trace.x)},
            {QStringLiteral("y"), numbers(trace.y)},
            {QStringLiteral("xaxis"), QStringLiteral("x") + axis},
            {QStringLiteral("yaxis"), QStringLiteral("y") + axis},
        };
        // A "mode" of lines and a "line" object are written only when a style is set; without one
        // the trace carries no mode key.
        if (trace.line) {
            QJsonObject line;
            if (!trace.line->color.isEmpty()) {
                line.insert(QStringLiteral("color"), trace.line->color);
            }
            if (!trace.line->dash.isEmpty()) {
                line.insert(QStringLiteral("dash"), trace.line->dash);
            }
            // The width is tested for presence, not value, so an explicit 0 is still written.
            if (trace.line->width) {
                line.insert(QStringLiteral("width"), *trace.line->width);
            }
            object.insert(QStringLiteral("mode"), QStringLiteral("lines"));
            object.insert(QStringLiteral("line"), line);
        }
        if (!trace.legendgroup.isEmpty()) {
            object.insert(QStringLiteral("legendgroup"), trace.legendgroup);
        }
        // Written only when set, so an explicit false hides the trace from the legend while an
        // unset value leaves the library's choice.
        if (trace.showlegend) {
            object.insert(QStringLiteral("showlegend"), *trace.showlegend);
        }
        data.append(object);
    }
    return data;
}

QJsonObject PlotFigure::layout() const {
    QJsonObject layout;
    // Linked axes follow the bottom-left cell, which keeps its tick labels;
    // the others hide the labels that would repeat it.
    const QString x_anchor = QStringLiteral("x") + axis_suffix(axis_number(rows_, 1));
    const QString y_anchor = QStringLiteral("y") + axis_suffix(axis_number(rows_, 1));
    for (int row = 1; row <= rows_; ++row) {
        for (int col = 1; col <= cols_; ++col) {
            const int number = axis_number(row, col);
            const QString suffix = axis_suffix(number);
            // Tick labels are kept where they are drawn: measuring every
            // label against the page's edges is a large share of each redraw.
            QJsonObject x_axis{{QStringLiteral("anchor"), QStringLiteral("y") + suffix},
                               {QStringLiteral("domain"), domain_json(x_domain(col))},
                               {QStringLiteral("ticklabeloverflow"), QStringLiteral("allow")}};
            QJsonObject y_axis{{QStringLiteral("anchor"), QStringLiteral("x") + suffix},
                               {QStringLiteral("domain"), domain_json(y_domain(row))},
                               {QStringLiteral("ticklabeloverflow"), QStringLiteral("allow")}};
            // The anchor cell gets no "matches" key, since it is the axis the others follow.
            const bool anchor_cell = row == rows_ && col == 1;
            if (linked_x_ && !anchor_cell) {
                x_axis.insert(QStringLiteral("matches"), x_anchor);
                // Linked x axes keep their tick labels only in the bottom row, next to the anchor.
                if (row != rows_) {
                    x_axis.insert(QStringLiteral("showticklabels"), false);
                }
            }
            // Tracks whether this y axis still shows its labels, which decides below whether it
            // asks for automargin.
            bool y_labels = true;
            if (linked_y_ && !anchor_cell) {
                y_axis.insert(QStringLiteral("matches"), y_anchor);
                // Linked y axes keep their tick labels only in the left column.
                if (col != 1) {
                    y_axis.insert(QStringLiteral("showticklabels"), false);
                    y_labels = false;
                }
            }
            const auto title = y_axis_titles_.find({row, col});
            if (title != y_axis_titles_.end()) {
                y_axis.insert(QStringLiteral("title"),
                              QJsonObject{{QStringLiteral("text"), title->second}});
            }
            // With narrow margins the library would clip the tick labels
            // (a minus sign first) and draw a title over them; it widens the
            // margin just as far as they need instead. An axis with neither
            // needs no room, and asking for it would recompute the margins
            // at every step.
            if (y_labels || title != y_axis_titles_.end()) {
                y_axis.insert(QStringLiteral("automargin"), true);
            }
            // Keys come out as "xaxis", "xaxis2", … matching the "x"/"x2" references written into
            // each trace.
            layout.insert(QStringLiteral("xaxis") + suffix, x_axis);
            layout.insert(QStringLiteral("yaxis") + suffix, y_axis);
        }
    }

    // Cell titles as centred annotations just above each cell.
    QJsonArray annotations;
    // The map is ordered by (row, col), so annotations appear in row-major order. Each is centred
    // over its column and anchored at its bottom edge to the top of the cell's row domain, so it
    // sits just above the cell.
    for (const auto& [cell, title] : cell_titles_) {
        const auto [x0, x1] = x_domain(cell.second);
        annotations.append(QJsonObject{
            {QStringLiteral("text"), title},
            {QStringLiteral("showarrow"), false},
            {QStringLiteral("font"), QJsonObject{{QStringLiteral("size"), 16}}},
            {QStringLiteral("xref"), QStringLiteral("paper")},
            {QStringLiteral("yref"), QStringLiteral("paper")},
            {QStringLiteral("x"), (x0 + x1) / 2},
            {QStringLiteral("y"), y_domain(cell.first).second},
            {QStringLiteral("xanchor"), QStringLiteral("center")},
            {QStringLiteral("yanchor"), QStringLiteral("bottom")},
        });
    }
    if (!annotations.isEmpty()) {
        layout.insert(QStringLiteral("annotations"), annotations);
    }
    // Margins are always written, as zeros unless set_margins was called.
    layout.insert(QStringLiteral("margin"), QJsonObject{
                                                {QStringLiteral("l"), margins_.left},
                                                {QStringLiteral("r"), margins_.right},
                                                {QStringLiteral("t"), margins_.top},
                                                {QStringLiteral("b"), margins_.bottom},
                                            });
    return layout;
}

QJsonDocument PlotFigure::to_json() const {
    return QJsonDocument(
        QJsonObject{{QStringLiteral("data"), data()}, {QStringLiteral("layout"), layout()}});
}

QString PlotFigure::to_html_fragment(const QJsonObject& config, const QString& div_id) const {
    // Same text as script_json(config).html_fragment(div_id), built from a single serialisation.
    return script_json(config).html_fragment(div_id);
}

PlotFigure::ScriptJson PlotFigure::script_json(const QJsonObject& config) const {
    return ScriptJson{script_safe_json(data()), script_safe_json(layout()),
                      script_safe_json(config)};
}

QString PlotFigure::ScriptJson::figure() const {
    // The stored texts are concatenated as they are, without being parsed again, into one object
    // with data, layout and config keys.
    return QStringLiteral("{\"data\":") + QString::fromUtf8(data) + QStringLiteral(",\"layout\":") +
           QString::fromUtf8(layout) + QStringLiteral(",\"config\":") + QString::fromUtf8(config) +
           u'}';
}

QString PlotFigure::ScriptJson::html_fragment(const QString& div_id) const {
    // An empty div_id gets a fresh UUID without braces, so each fragment has its own element id.
    const QString id =
        div_id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : div_id;
    // The id goes into an attribute and a script string: a JSON string is
    // valid in both once '<', '>' and '&' are escaped and quotes are HTML's.
    const QString id_json = QString::fromUtf8(script_safe_json(QJsonArray{id})).mid(1).chopped(1);
    const QString id_attribute = id.toHtmlEscaped();
    QString html;
    html += QStringLiteral(
                "<div>\n<div id=\"%1\" class=\"plotly-graph-div\" "
                "style=\"height:100%; width:100%;\"></div>\n")
                .arg(id_attribute);
    html += QStringLiteral("<script type=\"text/javascript\">\n");
    // The call runs only if the element with that id exists in the page.
    html += QStringLiteral("if (document.getElementById(%1)) {\n").arg(id_json);
    html += QStringLiteral("    Plotly.newPlot(%1, ").arg(id_json);
    html += QString::fromUtf8(data);
    html += QStringLiteral(", ");
    html += QString::fromUtf8(layout);
    html += QStringLiteral(", ");
    html += QString::fromUtf8(config);
    html += QStringLiteral(");\n}\n</script>\n</div>");
    return html;
}

}  // namespace vorna::utils

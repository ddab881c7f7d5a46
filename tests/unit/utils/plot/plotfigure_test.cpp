// The figure model against the charting library's JSON: axes, domains,
// linked axes, titles, traces and the HTML fragment.

#include <vorna/utils/plotfigure.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace vorna::utils {
namespace {

// Tolerance for the x domains; the y domains are checked with the looser 1e-9.
constexpr double EPS = 1e-12;

// Builds a trace placed in the cell at the given one-based row and column, with no line or legend
// settings.
PlotTrace trace(const QString& name, std::vector<double> x, std::vector<double> y, int row,
                int col) {
    PlotTrace trace;
    trace.name = name;
    trace.x = std::move(x);
    trace.y = std::move(y);
    trace.row = row;
    trace.col = col;
    return trace;
}

// The figure JSON as it reads back from the fragment's script.
QJsonArray parse_array(const QString& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // EXPECT rather than ASSERT, so a parse failure is reported and the caller goes on with an
    // empty array.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.array();
}

TEST(PlotFigure, LaysOutDomainsAnchorsAndLinkedAxesOfAGrid) {
    // Eight rows by two columns, with 0.005 between columns and 0.001 between rows.
    PlotFigure figure(8, 2, 0.005, 0.001);
    figure.set_linked_axes(true, true);
    const QJsonObject layout = figure.layout();

    // Cell width (1 - 0.005) / 2 = 0.4975; cell height (1 - 7 * 0.001) / 8 = 0.124125, since eight
    // rows have seven gaps.
    const double width = (1 - 0.005) / 2;
    const double height = (1 - 7 * 0.001) / 8;
    for (int row = 1; row <= 8; ++row) {
        for (int col = 1; col <= 2; ++col) {
            SCOPED_TRACE(::testing::Message() << "row " << row << " col " << col);
            // Cells are numbered row by row from 1, so row 3 column 2 is cell 6 and row 8 column 2
            // is cell 16; cell 1's axes carry no number.
            const int n = (row - 1) * 2 + col;
            const QString suffix = n == 1 ? QString() : QString::number(n);
            ASSERT_TRUE(layout.contains(QStringLiteral("xaxis") + suffix));
            const QJsonObject x = layout[QStringLiteral("xaxis") + suffix].toObject();
            const QJsonObject y = layout[QStringLiteral("yaxis") + suffix].toObject();
            EXPECT_EQ(x[QStringLiteral("anchor")].toString(), QStringLiteral("y") + suffix);
            EXPECT_EQ(y[QStringLiteral("anchor")].toString(), QStringLiteral("x") + suffix);

            const QJsonArray x_domain = x[QStringLiteral("domain")].toArray();
            // Column 2 starts at 0.4975 + 0.005 = 0.5025 and ends at 1.0.
            const double x0 = (col - 1) * (width + 0.005);
            EXPECT_NEAR(x_domain[0].toDouble(), x0, EPS);
            EXPECT_NEAR(x_domain[1].toDouble(), x0 + width, EPS);
            // Row 1 is at the top of the figure.
            const QJsonArray y_domain = y[QStringLiteral("domain")].toArray();
            // Row 1 spans 0.875875 to 1, and each later row starts one height plus one gap lower.
            const double y1 = 1 - (row - 1) * (height + 0.001);
            EXPECT_NEAR(y_domain[1].toDouble(), y1, 1e-9);
            EXPECT_NEAR(y_domain[0].toDouble(), y1 - height, 1e-9);

            // Everything follows the bottom-left cell (axis 15), which keeps
            // its tick labels; only the bottom row shows x labels and only
            // the left column y labels.
            const bool anchor = row == 8 && col == 1;
            // The bottom-left cell is number (8 - 1) * 2 + 1 = 15, so it is the one axis without
            // matches.
            EXPECT_EQ(x.contains(QStringLiteral("matches")), !anchor);
            EXPECT_EQ(y.contains(QStringLiteral("matches")), !anchor);
            if (!anchor) {
                EXPECT_EQ(x[QStringLiteral("matches")].toString(), QStringLiteral("x15"));
                EXPECT_EQ(y[QStringLiteral("matches")].toString(), QStringLiteral("y15"));
            }
            // An absent showticklabels reads as true through toBool(true), so only cells that hide
            // their labels need the key.
            EXPECT_EQ(x[QStringLiteral("showticklabels")].toBool(true), row == 8);
            EXPECT_EQ(y[QStringLiteral("showticklabels")].toBool(true), col == 1);
            // Room in the margin only where labels are drawn.
            EXPECT_EQ(y[QStringLiteral("automargin")].toBool(false), col == 1);
        }
    }
    // Sixteen cells give sixteen axis pairs and no more.
    EXPECT_FALSE(layout.contains(QStringLiteral("xaxis17")));
}

TEST(PlotFigure, UnlinkedAxesCarryNoMatches) {
    // Two rows in one column with 0.08 between rows, and no linking set.
    PlotFigure figure(2, 1, 0, 0.08);
    const QJsonObject layout = figure.layout();
    for (const QString& key : {QStringLiteral("xaxis"), QStringLiteral("xaxis2"),
                               QStringLiteral("yaxis"), QStringLiteral("yaxis2")}) {
        EXPECT_FALSE(layout[key].toObject().contains(QStringLiteral("matches")))
            << key.toStdString();
        // With nothing linked, no cell hides its tick labels.
        EXPECT_FALSE(layout[key].toObject().contains(QStringLiteral("showticklabels")));
        // Tick labels and titles keep their room whatever the margins.
        if (key.startsWith(u'y')) {
            EXPECT_TRUE(layout[key][QStringLiteral("automargin")].toBool());
        }
    }
}

TEST(PlotFigure, CellTitlesAreAnnotationsCentredAboveTheirCells) {
    PlotFigure figure(2, 1, 0, 0.08);
    figure.set_cell_title(1, 1, QStringLiteral("A"));
    figure.set_cell_title(2, 1, QStringLiteral("Правая"));
    figure.set_y_axis_title(2, 1, QStringLiteral("3"));
    // Margins are given in the order left, right, top and bottom, as the checks on l, r, t and b
    // show.
    figure.set_margins({20, 21, 22, 23});
    const QJsonObject layout = figure.layout();

    const QJsonArray annotations = layout[QStringLiteral("annotations")].toArray();
    ASSERT_EQ(annotations.size(), 2);
    // Each cell is (1 - 0.08) / 2 = 0.46 high, so row 2's top is 1 - (0.46 + 0.08) = 0.46, which
    // is why the second title's y equals height.
    const double height = (1 - 0.08) / 2;
    const struct {
        QString text;
        double y;
    } expected[] = {{QStringLiteral("A"), 1.0}, {QStringLiteral("Правая"), height}};
    for (int i = 0; i < 2; ++i) {
        // Each title sits at its cell's top edge, centred on the single column, with its bottom
        // anchored there so the text is drawn above the cell.
        const QJsonObject note = annotations[i].toObject();
        EXPECT_EQ(note[QStringLiteral("text")].toString(), expected[i].text);
        EXPECT_NEAR(note[QStringLiteral("x")].toDouble(), 0.5, EPS);
        EXPECT_NEAR(note[QStringLiteral("y")].toDouble(), expected[i].y, 1e-9);
        EXPECT_EQ(note[QStringLiteral("xref")].toString(), QStringLiteral("paper"));
        EXPECT_EQ(note[QStringLiteral("yref")].toString(), QStringLiteral("paper"));
        EXPECT_EQ(note[QStringLiteral("yanchor")].toString(), QStringLiteral("bottom"));
        EXPECT_FALSE(note[QStringLiteral("showarrow")].toBool(true));
    }
    EXPECT_EQ(layout[QStringLiteral("yaxis2")][QStringLiteral("title")][QStringLiteral("text")]
                  .toString(),
              QStringLiteral("3"));
    // An axis whose title was never set has no title key at all.
    EXPECT_FALSE(layout[QStringLiteral("yaxis")].toObject().contains(QStringLiteral("title")));
    const QJsonObject margin = layout[QStringLiteral("margin")].toObject();
    EXPECT_EQ(margin[QStringLiteral("l")].toInt(), 20);
    EXPECT_EQ(margin[QStringLiteral("r")].toInt(), 21);
    EXPECT_EQ(margin[QStringLiteral("t")].toInt(), 22);
    EXPECT_EQ(margin[QStringLiteral("b")].toInt(), 23);
}

TEST(PlotFigure, TracesNameTheirCellsAxesAndKeepOnlyTheStylesGiven) {
    PlotFigure figure(8, 2, 0.005, 0.001);
    // A 1 in the first cell uses the unnumbered axes "x" and "y".
    figure.add_trace(trace(QStringLiteral("A 1"), {0.0, 1.0}, {2.5, -3.0}, 1, 1));
    figure.add_trace(trace(QStringLiteral("B 16"), {0.5}, {1.0}, 8, 2));
    PlotTrace mark = trace(QStringLiteral("Коленвал 1"), {0.1, 0.1}, {-1.0, 2.0}, 3, 2);
    // Only this trace sets line, legend group and legend visibility, so only it carries those
    // keys.
    mark.line = LineStyle{QStringLiteral("olive"), QStringLiteral("dash"), 2.0};
    mark.legendgroup = QStringLiteral("Коленвал 1");
    mark.showlegend = false;
    figure.add_trace(mark);

    const QJsonArray data = figure.data();
    ASSERT_EQ(data.size(), 3);
    const QJsonObject first = data[0].toObject();
    EXPECT_EQ(first[QStringLiteral("name")].toString(), QStringLiteral("A 1"));
    EXPECT_EQ(first[QStringLiteral("xaxis")].toString(), QStringLiteral("x"));
    EXPECT_EQ(first[QStringLiteral("yaxis")].toString(), QStringLiteral("y"));
    EXPECT_EQ(first[QStringLiteral("y")].toArray(), (QJsonArray{2.5, -3.0}));
    // The library's own defaults for line and legend.
    for (const char* key : {"line", "mode", "legendgroup", "showlegend"}) {
        EXPECT_FALSE(first.contains(QLatin1String(key))) << key;
    }
    EXPECT_EQ(data[1][QStringLiteral("xaxis")].toString(), QStringLiteral("x16"));
    EXPECT_EQ(data[1][QStringLiteral("yaxis")].toString(), QStringLiteral("y16"));

    const QJsonObject third = data[2].toObject();
    EXPECT_EQ(third[QStringLiteral("xaxis")].toString(), QStringLiteral("x6"));
    // The width 2.0 compares equal to the JSON number 2.
    EXPECT_EQ(third[QStringLiteral("line")].toObject(),
              (QJsonObject{{QStringLiteral("color"), QStringLiteral("olive")},
                           {QStringLiteral("dash"), QStringLiteral("dash")},
                           {QStringLiteral("width"), 2}}));
    EXPECT_EQ(third[QStringLiteral("legendgroup")].toString(), QStringLiteral("Коленвал 1"));
    EXPECT_FALSE(third[QStringLiteral("showlegend")].toBool(true));
}

TEST(PlotFigure, RejectsCellsOutsideTheGridAndGridsWithoutRoom) {
    PlotFigure figure(8, 2, 0.005, 0.001);
    // Row 9 is past the eight rows and column 0 is below the one-based range; both throw
    // out_of_range.
    EXPECT_THROW(figure.add_trace(trace(QStringLiteral("x"), {}, {}, 9, 1)), std::out_of_range);
    EXPECT_THROW(figure.add_trace(trace(QStringLiteral("x"), {}, {}, 1, 0)), std::out_of_range);
    // Titles are range-checked like traces: column 3 does not exist in a two-column grid.
    EXPECT_THROW(figure.set_cell_title(1, 3, QStringLiteral("C")), std::out_of_range);
    // The rejected adds leave no trace in the figure.
    EXPECT_TRUE(figure.traces().empty());
    // Zero rows is rejected, and so are three rows with 0.5 between them, which leave 1 - 2 * 0.5
    // = 0 for the cells.
    EXPECT_THROW(PlotFigure(0, 1, 0, 0), std::invalid_argument);
    EXPECT_THROW(PlotFigure(3, 1, 0, 0.5), std::invalid_argument);
}

TEST(PlotFigure, FragmentDrawsTheFigureWithTheOptionsInItsOwnElement) {
    PlotFigure figure(1, 1, 0, 0);
    figure.add_trace(trace(QStringLiteral("A 1"), {0.0}, {1.0}, 1, 1));
    const QJsonObject options{{QStringLiteral("displaylogo"), false}};

    // The given id becomes the div's id and the first argument of Plotly.newPlot.
    const QString html = figure.to_html_fragment(options, QStringLiteral("chart"));

    // The fragment is a single wrapping div, not a full page, and loads no script file of its own.
    EXPECT_TRUE(html.startsWith(QStringLiteral("<div>")));
    EXPECT_TRUE(html.endsWith(QStringLiteral("</div>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<div id=\"chart\"")));
    EXPECT_FALSE(html.contains(QStringLiteral("<html")));
    EXPECT_FALSE(html.contains(QStringLiteral("<script src")));
    // The call's three arguments are captured in order as traces, layout and options, each
    // compared with the JSON it came from.
    const QRegularExpression call(
        QStringLiteral(R"(Plotly\.newPlot\("chart", (\[.*\]), (\{.*\}), (\{.*\})\);)"));
    const QRegularExpressionMatch match = call.match(html);
    ASSERT_TRUE(match.hasMatch()) << html.toStdString();
    EXPECT_EQ(parse_array(match.captured(1)), figure.data());
    EXPECT_EQ(QJsonDocument::fromJson(match.captured(2).toUtf8()).object(), figure.layout());
    EXPECT_EQ(QJsonDocument::fromJson(match.captured(3).toUtf8()).object(), options);

    // Without an id each fragment gets its own.
    EXPECT_NE(figure.to_html_fragment(options), figure.to_html_fragment(options));
}

TEST(PlotFigure, TextsFromAFileCannotEndTheScript) {
    // Trace names come from measurement files written by anyone.
    const QString name = QStringLiteral("</script><script>alert(1)</script> & <!--");
    // The same markup-like text is used as trace name and as cell title, so both the data and the
    // layout JSON are exercised.
    PlotFigure figure(1, 1, 0, 0);
    figure.add_trace(trace(name, {0.0}, {1.0}, 1, 1));
    figure.set_cell_title(1, 1, name);

    const QString html = figure.to_html_fragment({});

    // Exactly one opening and one closing script tag means neither text ended the script or opened
    // another, and no HTML comment opener is left.
    EXPECT_EQ(html.count(QStringLiteral("<script")), 1);
    EXPECT_EQ(html.count(QStringLiteral("</script")), 1);
    EXPECT_FALSE(html.contains(QStringLiteral("<!--")));
    // The traces array starts at the "[" after ", " and ends just after "}]", the end of the
    // single trace object.
    const qsizetype start = html.indexOf(QStringLiteral(", [")) + 2;
    const qsizetype end = html.indexOf(QStringLiteral("}], {")) + 2;
    const QJsonArray data = parse_array(html.mid(start, end - start));
    // The escaped name still parses back to the exact original text.
    EXPECT_EQ(data[0][QStringLiteral("name")].toString(), name);
}

}  // namespace
}  // namespace vorna::utils

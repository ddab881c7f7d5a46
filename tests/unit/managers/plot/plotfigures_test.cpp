// The two figures of a window: channel traces in their cells, tachometer
// marks strictly inside the window, colours, legend entries and titles.

#include "plottestsupport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <set>

namespace vorna::managers::test {
namespace {

using utils::PlotFigure;

// One file layout and window to check: which sides carry channel data, which tachometers and pulse
// starts the file holds, the window drawn, and the starts expected as marks. In the cases below
// the first field of each tachometer is the same index used as a key of marks.
struct FigureCase {
    const char* name;
    std::vector<int> sides;
    std::vector<TachometerContents> tachometers;
    int window;
    // Per tachometer index: the pulse starts that must be marked, and the colour.
    std::map<int, std::pair<std::vector<std::uint32_t>, QString>> marks{};
    // Cases that leave it alone write the file at the configuration's default rate; trace times
    // and mark positions are divided by this value.
    std::int64_t sample_rate = ConfigFile::DEFAULT_SAMPLE_RATE;
};

void PrintTo(const FigureCase& c, std::ostream* out) {
    *out << c.name;
}

// Plotly names the first axis of a kind without a number and later ones with it, so axis("x", 1)
// is "x" and axis("x", 15) is "x15".
QString axis(const QString& letter, int number) {
    return number == 1 ? letter : letter + QString::number(number);
}

// Channel traces carry no line style, so the line key alone tells a tachometer mark from a channel
// trace.
bool is_mark(const QJsonObject& trace) {
    return trace.contains(QStringLiteral("line"));
}

class WindowFigures : public PlotManagerTest, public ::testing::WithParamInterface<FigureCase> {
protected:
    // Writes a 4096-sample file, four windows of 1024, then records the least and greatest sample
    // over all eight channels of every drawn side within the chosen window. For window 1 that
    // covers samples 1024 to 2047. These bounds are the vertical extent every mark must span.
    void SetUp() override {
        PlotManagerTest::SetUp();
        const FigureCase& c = GetParam();
        manager_.open_data_file(write_file({.sides = c.sides,
                                            .samples = 4096,
                                            .tachometers = c.tachometers,
                                            .sample_rate = c.sample_rate}));
        a_ = static_cast<std::int64_t>(c.window) * 1024;
        for (const int side : c.sides) {
            for (int channel = 0; channel < 8; ++channel) {
                for (std::int64_t k = a_; k < a_ + 1024; ++k) {
                    lowest_ = std::min<double>(lowest_, sample_value(side, channel, k));
                    highest_ = std::max<double>(highest_, sample_value(side, channel, k));
                }
            }
        }
    }

    bool has_side(int side) const {
        const auto& sides = GetParam().sides;
        return std::find(sides.begin(), sides.end(), side) != sides.end();
    }

    // Channel traces first, in side then channel order, in the expected cells.
    void check_channels(const QJsonArray& data, bool grid) const {
        // Trace x values are times in seconds, sample a_ + k over the rate; for example, k = 700
        // in window 1 expects 1724 / rate.
        const double rate = static_cast<double>(GetParam().sample_rate);
        qsizetype i = 0;
        for (const int side : {0, 1}) {
            if (!has_side(side)) {
                continue;
            }
            for (int channel = 0; channel < 8; ++channel, ++i) {
                SCOPED_TRACE(::testing::Message() << "side " << side << " channel " << channel);
                ASSERT_LT(i, data.size());
                const QJsonObject trace = data[i].toObject();
                ASSERT_FALSE(is_mark(trace));
                // The grid numbers its cells row by row over two columns, so channel 3 of side B
                // (side 1) lands in cell 3*2+1+1 = 8, on axes x8 and y8. The pair has one cell per
                // side: A in 1, B in 2.
                const int number = grid ? channel * 2 + side + 1 : side + 1;
                // Channels are numbered 1 to 16 across both sides, so channel 0 of side B carries
                // number 9.
                EXPECT_EQ(trace[QStringLiteral("name")].toString(),
                          QStringLiteral("%1 %2")
                              .arg(ConfigFile::SIDE_NAMES[side])
                              .arg(side * 8 + channel + 1));
                EXPECT_EQ(trace[QStringLiteral("xaxis")].toString(),
                          axis(QStringLiteral("x"), number));
                EXPECT_EQ(trace[QStringLiteral("yaxis")].toString(),
                          axis(QStringLiteral("y"), number));
                const QJsonArray x = trace[QStringLiteral("x")].toArray();
                const QJsonArray y = trace[QStringLiteral("y")].toArray();
                ASSERT_EQ(x.size(), 1024);
                ASSERT_EQ(y.size(), 1024);
                for (const qsizetype k : {0, 1, 700, 1023}) {
                    EXPECT_DOUBLE_EQ(x[k].toDouble(), static_cast<double>(a_ + k) / rate);
                    EXPECT_EQ(y[k].toDouble(), sample_value(side, channel, a_ + k));
                }
            }
        }
        // Once the expected channel traces run out, every remaining trace must be a mark.
        for (; i < data.size(); ++i) {
            EXPECT_TRUE(is_mark(data[i].toObject())) << "a channel trace after the marks";
        }
    }

    // Every mark of every tachometer, once in each cell of each drawn side,
    // with one legend entry per tachometer on the first drawn side's first
    // mark of its top cell.
    void check_marks(const QJsonArray& data, bool grid) const {
        const FigureCase& c = GetParam();
        const double period = 1.0 / static_cast<double>(c.sample_rate);
        // The legend entry belongs to side A when it is drawn, otherwise to side B.
        const int legend_side = has_side(0) ? 0 : 1;
        // Multisets keep duplicate positions, so a mark drawn twice in one cell shows up as a
        // mismatch.
        std::map<QString, std::map<QString, std::multiset<double>>> found;  // name -> axis -> x
        std::map<QString, std::vector<QString>> legend;                     // name -> axes
        std::map<QString, QString> colours;
        for (const QJsonValue& value : data) {
            const QJsonObject trace = value.toObject();
            if (!is_mark(trace)) {
                continue;
            }
            const QString name = trace[QStringLiteral("name")].toString();
            const QJsonArray x = trace[QStringLiteral("x")].toArray();
            const QJsonArray y = trace[QStringLiteral("y")].toArray();
            ASSERT_EQ(x.size(), 2);
            // Each mark is a vertical segment at one x, running from lowest_ to highest_.
            EXPECT_EQ(x[0], x[1]);
            EXPECT_EQ(y, (QJsonArray{lowest_, highest_}));
            const QJsonObject line = trace[QStringLiteral("line")].toObject();
            EXPECT_EQ(line[QStringLiteral("dash")].toString(), QStringLiteral("dash"));
            EXPECT_EQ(line[QStringLiteral("width")].toDouble(), 2.0);
            EXPECT_EQ(trace[QStringLiteral("legendgroup")].toString(), name);
            const QString colour = line[QStringLiteral("color")].toString();
            // emplace keeps the first colour seen for a name, and every later mark of that
            // tachometer must repeat it.
            EXPECT_EQ(colours.emplace(name, colour).first->second, colour)
                << "one colour per tachometer";
            const QString xaxis = trace[QStringLiteral("xaxis")].toString();
            // The y axis pairs with the x axis by number, for example x8 with y8.
            EXPECT_EQ(trace[QStringLiteral("yaxis")].toString(),
                      QString(xaxis).replace(u'x', u'y'));
            found[name][xaxis].insert(x[0].toDouble());
            // A mark without showlegend counts as a legend entry, matching Plotly's default of
            // showing traces in the legend.
            if (trace[QStringLiteral("showlegend")].toBool(true)) {
                legend[name].push_back(xaxis);
            }
        }

        std::set<QString> expected_names;
        for (const auto& [index, expected] : c.marks) {
            const QString name = ConfigFile::TACHOMETER_NAMES[index];
            SCOPED_TRACE(name.toStdString());
            // A tachometer whose starts all fall outside the window must produce no mark trace at
            // all.
            if (expected.first.empty()) {
                EXPECT_FALSE(found.contains(name));
                continue;
            }
            expected_names.insert(name);
            EXPECT_EQ(colours[name], expected.second);
            std::multiset<double> xs;
            for (const std::uint32_t start : expected.first) {
                // Expected x is start times period; for example, 1025 at rate 10000 gives 0.1025
                // s.
                xs.insert(static_cast<double>(start) * period);
            }
            std::map<QString, std::multiset<double>> cells;
            for (const int side : {0, 1}) {
                if (!has_side(side)) {
                    continue;
                }
                // In the grid, each of the eight rows in the side's column holds the full set of
                // marks; in the pair, the side's single cell holds it.
                if (grid) {
                    for (int row = 1; row <= 8; ++row) {
                        cells[axis(QStringLiteral("x"), (row - 1) * 2 + side + 1)] = xs;
                    }
                } else {
                    cells[axis(QStringLiteral("x"), side + 1)] = xs;
                }
            }
            // Every drawn cell must hold exactly the in-window starts, and no cell of an undrawn
            // side may appear.
            EXPECT_EQ(found[name], cells);
            // Exactly one legend entry per tachometer, in the top cell of the legend side, which
            // is cell side + 1 in both layouts.
            EXPECT_EQ(legend[name],
                      std::vector<QString>{axis(QStringLiteral("x"), legend_side + 1)});
            // The legend entry is the first mark drawn in that cell.
            for (const QJsonValue& value : data) {
                const QJsonObject trace = value.toObject();
                if (is_mark(trace) && trace[QStringLiteral("name")].toString() == name &&
                    trace[QStringLiteral("xaxis")].toString() == legend[name].front()) {
                    // Defaulting to false requires showlegend to be present and true on that first
                    // mark, not just left out.
                    EXPECT_TRUE(trace[QStringLiteral("showlegend")].toBool(false));
                    break;
                }
            }
        }
        std::set<QString> found_names;
        for (const auto& [name, cells] : found) {
            found_names.insert(name);
        }
        // No tachometer may be drawn beyond those the case expects with starts.
        EXPECT_EQ(found_names, expected_names);
    }

    // Side titles are layout annotations, one per drawn side in A-then-B order, carrying the
    // side's name. In the grid each is centred over its column's x domain at y = 1; in the pair it
    // sits at the top of its row's y domain.
    void check_titles(const PlotFigure& figure, bool grid) const {
        const QJsonArray annotations = figure.layout()[QStringLiteral("annotations")].toArray();
        qsizetype i = 0;
        for (const int side : {0, 1}) {
            if (!has_side(side)) {
                continue;
            }
            ASSERT_LT(i, annotations.size());
            const QJsonObject note = annotations[i++].toObject();
            EXPECT_EQ(note[QStringLiteral("text")].toString(), ConfigFile::SIDE_NAMES[side]);
            if (grid) {
                const auto [x0, x1] = figure.x_domain(side + 1);
                EXPECT_DOUBLE_EQ(note[QStringLiteral("x")].toDouble(), (x0 + x1) / 2);
                EXPECT_DOUBLE_EQ(note[QStringLiteral("y")].toDouble(), 1.0);
            } else {
                EXPECT_DOUBLE_EQ(note[QStringLiteral("y")].toDouble(),
                                 figure.y_domain(side + 1).second);
            }
        }
        // No annotation may follow the side titles.
        EXPECT_EQ(i, annotations.size());
    }

    PlotManager manager_;
    // First sample of the drawn window, window * 1024.
    std::int64_t a_ = 0;
    double lowest_ = 0;
    double highest_ = 0;
};

// The grid is eight rows by two columns: row r, column c is cell (r-1)*2+c, with column 1 for side
// A and column 2 for side B.
TEST_P(WindowFigures, GridHoldsEachSideInItsColumn) {
    const auto [grid, pair] = manager_.figures(GetParam().window);
    ASSERT_EQ(grid.rows(), 8);
    ASSERT_EQ(grid.cols(), 2);
    const QJsonArray data = grid.data();
    check_channels(data, true);
    check_marks(data, true);
    check_titles(grid, true);

    // Channel numbers title the y axes only with side A.
    const QJsonObject layout = grid.layout();
    for (int row = 1; row <= 8; ++row) {
        for (int col = 1; col <= 2; ++col) {
            const QJsonObject y_axis =
                layout[axis(QStringLiteral("yaxis"), (row - 1) * 2 + col)].toObject();
            // Only column 1 titles its y axes with the row number, and only when side A is drawn;
            // side B alone leaves every axis untitled.
            if (col == 1 && has_side(0)) {
                EXPECT_EQ(y_axis[QStringLiteral("title")][QStringLiteral("text")].toString(),
                          QString::number(row));
            } else {
                EXPECT_FALSE(y_axis.contains(QStringLiteral("title")));
            }
        }
    }
    // The x axis of row 2, column 1 follows x15, the bottom cell of that column ((8-1)*2+1), so
    // Plotly links the time axes of that column.
    EXPECT_EQ(layout[QStringLiteral("xaxis3")][QStringLiteral("matches")].toString(),
              QStringLiteral("x15"));
    // Margins are 20 on every edge.
    EXPECT_EQ(layout[QStringLiteral("margin")].toObject(),
              (QJsonObject{{QStringLiteral("l"), 20},
                           {QStringLiteral("r"), 20},
                           {QStringLiteral("t"), 20},
                           {QStringLiteral("b"), 20}}));
}

// The pair stacks side A's cell over side B's, two rows in one column.
TEST_P(WindowFigures, PairHoldsEachSideInItsRow) {
    const auto [grid, pair] = manager_.figures(GetParam().window);
    ASSERT_EQ(pair.rows(), 2);
    ASSERT_EQ(pair.cols(), 1);
    const QJsonArray data = pair.data();
    check_channels(data, false);
    check_marks(data, false);
    check_titles(pair, false);

    const QJsonObject layout = pair.layout();
    const auto [bottom, top] = pair.y_domain(1);
    // Row 1 reaches up to 1.0 and leaves a gap of 0.08 above the top of row 2.
    EXPECT_NEAR(bottom - pair.y_domain(2).second, 0.08, 1e-12);
    EXPECT_DOUBLE_EQ(top, 1.0);
    // Both axes of the top cell follow those of the bottom cell.
    EXPECT_EQ(layout[QStringLiteral("xaxis")][QStringLiteral("matches")].toString(),
              QStringLiteral("x2"));
    EXPECT_EQ(layout[QStringLiteral("yaxis")][QStringLiteral("matches")].toString(),
              QStringLiteral("y2"));
}

// In every case below, the first tachometer listed expects black and the second BlueViolet.
const QString BLACK = QStringLiteral("black");
const QString VIOLET = QStringLiteral("BlueViolet");

// In the first case, 1019 and 3000 lie outside window 1, leaving 1025, 1500 and 2047 besides the
// edge starts. SideAOnlyOwnRate writes at 10000 Hz, so 1025 lands at 0.1025 s and 2050 lies past
// the window. In SideBOnly, the pulse at 100 falls before window 1. LastWindow draws samples 3072
// to 4095, so 3072 is dropped and 4095 kept.
INSTANTIATE_TEST_SUITE_P(
    Files, WindowFigures,
    ::testing::Values(
        // Window 1 is [1024, 2048): starts at its edges are not marked.
        FigureCase{"BothSidesTwoTachometers",
                   {0, 1},
                   {{0, 0, 0, {1019, 1024, 1025, 1500, 2047, 2048, 3000}}, {2, 1, 2, {1536}}},
                   1,
                   {{0, {{1025, 1500, 2047}, BLACK}}, {2, {{1536}, VIOLET}}}},
        FigureCase{
            "SideAOnlyOwnRate", {0}, {{1, 0, 1, {1025, 2050}}}, 1, {{1, {{1025}, BLACK}}}, 10000},
        // A tachometer without marks in the window still takes its colour,
        // and side B alone carries the legend entry.
        FigureCase{"SideBOnly",
                   {1},
                   {{0, 1, 0, {100}}, {3, 1, 1, {1100, 1200}}},
                   1,
                   {{0, {{}, BLACK}}, {3, {{1100, 1200}, VIOLET}}}},
        FigureCase{"NoTachometers", {0, 1}, {}, 0, {}},
        FigureCase{"LastWindow",
                   {0, 1},
                   {{0, 0, 0, {3072, 3073, 4095}}},
                   3,
                   {{0, {{3073, 4095}, BLACK}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The side title comes from the unit name stored in the file rather than the built-in side name.
// Only the channels the file holds become traces: one sensor on unit 1 gives one trace.
TEST_F(PlotManagerTest, SideTitlesAreTheUnitsDisplayNames) {
    const std::filesystem::path path = root / "named.h5";
    {
        HDFFile file = HDFFile::create_file(path);
        file.create_unit(1, QStringLiteral("Правая"));
        file.create_sensor(1, 0, std::nullopt, 26367);
        auto dataset = file.create_vibration_dataset(1, 0, 1024);
        const std::vector<float> values(1024, 1.0f);
        dataset.write_range(0, values);
    }
    PlotManager manager;
    manager.open_data_file(QString::fromStdString(path.string()));

    const auto [grid, pair] = manager.figures(0);

    ASSERT_EQ(grid.traces().size(), 1u);
    // Channel 0 of unit 1 is number 9 counted across both sides.
    EXPECT_EQ(grid.traces()[0].name, QStringLiteral("B 9"));
    const QJsonArray notes = grid.layout()[QStringLiteral("annotations")].toArray();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0][QStringLiteral("text")].toString(), QStringLiteral("Правая"));
}

}  // namespace
}  // namespace vorna::managers::test

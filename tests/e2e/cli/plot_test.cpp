// vorna-cli plot: the two pages of one window, written beside the charting
// library, from the template of the application root.

#include "clitestsupport.h"

#include <vorna/hdf/hdffile.h>

#include <QFile>
#include <QFileInfo>

#include <ostream>

namespace vorna::cli::test {
namespace {

// Returns an empty string when the file cannot be opened, so a missing page fails the content
// checks below rather than aborting the test.
QString read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// ASSERT_TRUE inside a void helper ends only this helper on failure, and the test goes on. The
// write itself is not checked.
void write_all(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Each test builds its own measurement file and, where it needs one, a template root. run() then
// points vorna-cli at that root unless it is told not to.
class Plot : public CliTest {
protected:
    // Both sides, 4096 samples (windows 0 to 3), crankshaft 1 on A's channel 1.
    QString write_measurement_file() const {
        const QString path = this->path(QStringLiteral("work/Тест 1.h5"));
        hdf::HDFFile file = hdf::HDFFile::create_file(path.toStdString());
        // With 4096 samples there are four windows of 1024 samples, so window 1 covers samples
        // 1024 to 2047.
        file.set_number_of_samples(4096);
        const std::vector<float> values(4096, 0.25f);
        for (int side = 0; side < 2; ++side) {
            file.create_unit(side);
            for (int channel = 0; channel < 8; ++channel) {
                file.create_sensor(side, channel, std::nullopt, 26367);
                file.create_vibration_dataset(side, channel, 4096).write_range(0, values);
            }
        }
        // Both pulses fall inside window 1, which WritesBothPagesWithTheLibraryBesideThem draws.
        const std::vector<hdf::TachometerRow> rows = {{1024, 3}, {1500, 3}};
        file.create_tachometer(0, 0, 0, rows, std::nullopt, 26367);
        return path;
    }

    // A template and a stand-in library in the temporary root.
    void write_root() const {
        // The pages must start with "<body><div>" and end with "</div></body>\n", so the
        // placeholder is replaced by exactly one div and the rest of the template is kept.
        write_all(path(QStringLiteral("root/plot.html")), "<body>{{ div }}</body>\n");
        // The test compares the copy in the output folder byte for byte with this one-line file.
        write_all(path(QStringLiteral("root/plotly.min.js")), "// library\n");
    }
};

TEST_F(Plot, WritesBothPagesWithTheLibraryBesideThem) {
    write_root();
    const QString file = write_measurement_file();
    const QString out = path(QStringLiteral("work/страницы"));

    // Here --window and --out are given as separate arguments; the other tests use the
    // --option=value form.
    const CliRun result = run({QStringLiteral("plot"), file, QStringLiteral("--window"),
                               QStringLiteral("1"), QStringLiteral("--out"), out});

    ASSERT_TRUE(result.finished);
    ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();
    const QString grid_path = out + QStringLiteral("/grid.html");
    const QString pair_path = out + QStringLiteral("/pair.html");
    // Stdout holds the two page paths, grid first, each under the --out folder.
    EXPECT_EQ(result.out_lines(), (QStringList{grid_path, pair_path}));
    EXPECT_EQ(read_all(out + QStringLiteral("/plotly.min.js")), QStringLiteral("// library\n"));
    const QString grid = read_all(grid_path);
    const QString pair = read_all(pair_path);
    for (const QString& page : {grid, pair}) {
        EXPECT_TRUE(page.startsWith(QStringLiteral("<body><div>"))) << page.left(100).toStdString();
        EXPECT_TRUE(page.endsWith(QStringLiteral("</div></body>\n")));
        EXPECT_TRUE(page.contains(QStringLiteral(R"("name":"B 16")")));
        // The pulse at 1024 is the window's first sample: only 1500 is marked.
        EXPECT_TRUE(page.contains(QStringLiteral(R"("name":"Коленвал 1")")));
    }
    // Sixteen crankshaft traces and an x16 axis mean the grid has one subplot per channel of both
    // sides. The pair page has two traces and no x3 axis, so it has at most two subplots.
    EXPECT_EQ(grid.count(QStringLiteral(R"("name":"Коленвал 1")")), 16);
    EXPECT_EQ(pair.count(QStringLiteral(R"("name":"Коленвал 1")")), 2);
    EXPECT_TRUE(grid.contains(QStringLiteral(R"("xaxis":"x16")")));
    EXPECT_FALSE(pair.contains(QStringLiteral(R"("xaxis":"x3")")));
}

TEST_F(Plot, TheBuiltApplicationRootCarriesTemplateAndLibrary) {
    const QString file = write_measurement_file();
    const QString out = path(QStringLiteral("work/out"));

    // Without --root: the executable's own directory, as laid out by the build.
    const CliRun result = run({QStringLiteral("plot"), file, QStringLiteral("--window=0"),
                               QStringLiteral("--out=") + out},
                              false);

    ASSERT_TRUE(result.finished);
    ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();
    EXPECT_GT(QFileInfo(out + QStringLiteral("/plotly.min.js")).size(), 1'000'000);
    const QString grid = read_all(out + QStringLiteral("/grid.html"));
    EXPECT_TRUE(grid.contains(QStringLiteral("src=\"plotly.min.js\"")));
    EXPECT_TRUE(grid.contains(QStringLiteral("Plotly.newPlot(")));
}

// One bad-input case. With with_template false, the test skips write_root, so the root has no
// template.
struct Failure {
    const char* name;
    QStringList args;  // after "plot FILE"
    int exit_code;
    const char* err;
    bool with_template = true;
};

// Makes gtest print a case by its name in failure output.
void PrintTo(const Failure& c, std::ostream* out) {
    *out << c.name;
}

class PlotFailure : public Plot, public testing::WithParamInterface<Failure> {};

TEST_P(PlotFailure, ExitsWithTheCodeAndWritesNoPage) {
    const Failure& c = GetParam();
    if (c.with_template) {
        write_root();
    }
    const QString file = write_measurement_file();

    // c.args follows "plot FILE", so every case opens a sound measurement file and only the
    // options differ.
    const CliRun result = run(QStringList{QStringLiteral("plot"), file} + c.args);

    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_TRUE(result.err.contains(QString::fromUtf8(c.err))) << result.err.toStdString();
    EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
    // These paths are where "--out=out" lands when resolved against the work folder.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("work/out/grid.html"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("work/out/pair.html"))));
}

const QString OUT = QStringLiteral("--out=out");

// In these cases, argument errors exit with 2: a negative or fractional window, or a missing
// --window or --out. Failures at run time exit with 1: window 4, which lies past the last window
// of 4096 samples, or a root with no template. The lambda names each instantiated test after
// Failure::name.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PlotFailure,
    testing::Values(
        Failure{"WindowPastTheEnd", {QStringLiteral("--window=4"), OUT}, 1, "нет окна 4"},
        Failure{"NegativeWindow", {QStringLiteral("--window=-1"), OUT}, 2, "Номер окна"},
        Failure{"WindowNotANumber", {QStringLiteral("--window=1.5"), OUT}, 2, "Номер окна"},
        Failure{"NoWindow", {OUT}, 2, "--window"},
        Failure{"NoOut", {QStringLiteral("--window=0")}, 2, "--out"},
        Failure{"NoTemplate",
                {QStringLiteral("--window=0"), OUT},
                1,
                "Не удалось построить графики",
                false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Plot, AFileThatIsNotAMeasurementFileFails) {
    write_root();
    // Plain text under an .h5 name, so opening it fails before any page is written.
    write_all(path(QStringLiteral("work/bad.h5")), "not HDF5");

    const CliRun result = run({QStringLiteral("plot"), path(QStringLiteral("work/bad.h5")),
                               QStringLiteral("--window=0"), OUT});

    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.err.contains(QStringLiteral("Не удалось открыть файл")));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("work/out/grid.html"))));
}

TEST_F(Plot, DrawsAFileCollectedFromSimulatedBoards) {
    const auto group = std::make_shared<sim::BoardGroup>();
    // Both simulated boards share one group, and the config points at both of them.
    write_config(start_board(0, group), start_board(1, group), 12);
    write_root();
    const CliRun collected =
        run({QStringLiteral("collect"), QStringLiteral("--train-type"), QStringLiteral("ТЭ10"),
             QStringLiteral("--train-serial"), QStringLiteral("1"), QStringLiteral("--mileage"),
             QStringLiteral("1.0"), QStringLiteral("--work-mode"), QStringLiteral("Холостой"),
             QStringLiteral("--load-level"), QStringLiteral("1"), QStringLiteral("--condition"),
             QStringLiteral("Норма")});
    ASSERT_EQ(collected.exit_code, 0) << collected.err.toStdString();

    // The last line collect printed is taken as the path of the file it wrote.
    const CliRun result = run(
        {QStringLiteral("plot"), collected.out_lines().last(), QStringLiteral("--window=3"), OUT});

    ASSERT_TRUE(result.finished);
    ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();
    const QString grid = read_all(path(QStringLiteral("work/out/grid.html")));
    // A trace for "A 1" and one for "B 16" show that channels from both boards reached the grid.
    EXPECT_TRUE(grid.contains(QStringLiteral(R"("name":"A 1")")));
    EXPECT_TRUE(grid.contains(QStringLiteral(R"("name":"B 16")")));
}

}  // namespace
}  // namespace vorna::cli::test

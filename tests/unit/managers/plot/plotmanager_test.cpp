// PlotManager's slots: the opened file's information, samples and pulses,
// the pages of a window, and the failures that emit nothing.

#include "plottestsupport.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <utility>

namespace vorna::managers::test {
namespace {

using vorna::testing::write_text;

// The expected texts are those write_file stores for its attributes: the date as day.month.year,
// the mileage with one decimal, the sample count as seconds with the raw count in brackets, and
// the name as the file name of the path.
TEST_F(PlotManagerTest, FileInfoDictShowsTheAttributesAsTexts) {
    const QString path = write_file({.sides = {0}, .samples = 1024});
    const HDFFile file = HDFFile::open_file_read_only(path.toStdString());

    const QVariantMap info = PlotManager::file_info_dict(file, path);

    const QVariantMap expected{
        {QStringLiteral("path"), path},
        {QStringLiteral("name"), QStringLiteral("file.h5")},
        {QStringLiteral("date"), QStringLiteral("05.03.2024")},
        {QStringLiteral("time"), QStringLiteral("14:07:33")},
        {QStringLiteral("sampleSize"), QStringLiteral("0.039 сек. (1024)")},
        {QStringLiteral("trainType"), QStringLiteral("ТЭ10")},
        {QStringLiteral("trainSerial"), QStringLiteral("1234")},
        {QStringLiteral("mileage"), QStringLiteral("123456.0")},
        {QStringLiteral("workMode"), QStringLiteral("Холостой")},
        {QStringLiteral("loadLevel"), QStringLiteral("75.5")},
        {QStringLiteral("technicalCondition"), QStringLiteral("Норма")},
    };
    EXPECT_EQ(info, expected);
}

TEST_F(PlotManagerTest, FileInfoDictShowsAbsentAttributesAsAbsent) {
    const QString path = write_file({.sides = {}, .attributes = false});
    const HDFFile file = HDFFile::open_file_read_only(path.toStdString());

    const QVariantMap info = PlotManager::file_info_dict(file, path);

    // Without attributes the map still has all 11 keys; only path and name, taken from the path
    // argument, differ from the absent marker.
    EXPECT_EQ(info.size(), 11);
    for (auto it = info.begin(); it != info.end(); ++it) {
        if (it.key() == QLatin1String("path") || it.key() == QLatin1String("name")) {
            continue;
        }
        EXPECT_EQ(it.value().toString(), QStringLiteral("Отсутствует")) << it.key().toStdString();
    }
}

// A sample count and the sampleSize text it must produce.
struct SampleSizeCase {
    std::int64_t samples;
    const char* text;
};

class SampleSize : public PlotManagerTest, public ::testing::WithParamInterface<SampleSizeCase> {};

// The duration is the count divided by the board's rate, rounded to three decimals, followed by
// the count itself in brackets.
TEST_P(SampleSize, IsSecondsAtTheBoardsRateRoundedToThreeDecimals) {
    const std::filesystem::path path = root / "size.h5";
    {
        HDFFile file = HDFFile::create_file(path);
        file.set_number_of_samples(GetParam().samples);
    }
    const HDFFile file = HDFFile::open_file_read_only(path);
    EXPECT_EQ(PlotManager::file_info_dict(file, QStringLiteral("x"))[QStringLiteral("sampleSize")]
                  .toString(),
              QString::fromUtf8(GetParam().text));
}

// 52734 gives 2.0 rather than 2.000, so a whole number of seconds shows a single decimal.
INSTANTIATE_TEST_SUITE_P(Counts, SampleSize,
                         ::testing::Values(SampleSizeCase{65536, "2.486 сек. (65536)"},
                                           SampleSizeCase{1024, "0.039 сек. (1024)"},
                                           SampleSizeCase{1048576, "39.768 сек. (1048576)"},
                                           SampleSizeCase{2097152, "79.537 сек. (2097152)"},
                                           SampleSizeCase{52734, "2.0 сек. (52734)"}));

// openFile emits fileOpenedInfo once with four arguments: the info map, the samples per side, the
// pulses per tachometer and the sample count. Each channel's samples arrive as one QList<double>
// inside a QVariant rather than a list of variants, and a side the file lacks gives null entries.
TEST_F(PlotManagerTest, OpenFileHandsOverEverySampleAndPulseWithoutAVariantPerValue) {
    const QString path = write_file(
        {.sides = {1}, .samples = 2048, .tachometers = {{1, 1, 0, {5, 700, 2000}}, {3, 1, 2, {}}}});
    PlotManager manager;
    QSignalSpy opened(&manager, &PlotManager::fileOpenedInfo);

    manager.openFile(path);

    ASSERT_EQ(opened.count(), 1);
    const QList<QVariant> arguments = opened.takeFirst();
    EXPECT_EQ(arguments[0].toMap()[QStringLiteral("name")].toString(), QStringLiteral("file.h5"));
    EXPECT_EQ(arguments[3].toInt(), 2048);

    const QVariantList samples = arguments[1].toList();
    // Two sides of eight channels each come back even though only side B was written.
    ASSERT_EQ(samples.size(), 2);
    const QVariantList side_a = samples[0].toList();
    const QVariantList side_b = samples[1].toList();
    ASSERT_EQ(side_a.size(), 8);
    ASSERT_EQ(side_b.size(), 8);
    for (int channel = 0; channel < 8; ++channel) {
        SCOPED_TRACE(channel);
        EXPECT_TRUE(side_a[channel].isNull());
        ASSERT_EQ(side_b[channel].metaType(), QMetaType::fromType<QList<double>>());
        const QList<double> values = side_b[channel].value<QList<double>>();
        ASSERT_EQ(values.size(), 2048);
        for (const std::int64_t k : {0, 1, 6, 1000, 2047}) {
            EXPECT_EQ(values[k], sample_value(1, channel, k)) << k;
        }
    }

    // Tachometer 1 has pulses; 3 is stored without any; 0 and 2 are absent.
    const QVariantList pulses = arguments[2].toList();
    // One entry per tachometer index 0 to 3; a tachometer stored with no pulses is null just like
    // an absent one.
    ASSERT_EQ(pulses.size(), 4);
    EXPECT_TRUE(pulses[0].isNull());
    ASSERT_EQ(pulses[1].metaType(), QMetaType::fromType<QList<int>>());
    EXPECT_EQ(pulses[1].value<QList<int>>(), (QList<int>{5, 700, 2000}));
    EXPECT_TRUE(pulses[2].isNull());
    EXPECT_TRUE(pulses[3].isNull());
}

// overviewReady carries, for each side, the least and greatest sample of every window over all
// channels, plus the window count; 2500 samples give ceil(2500 / 1024) = 3 windows.
TEST_F(PlotManagerTest, OverviewHoldsEachWindowsLeastAndGreatestSample) {
    // Three windows of 1024, the last one short.
    const QString path = write_file({.sides = {1}, .samples = 2500});
    PlotManager manager;
    QSignalSpy ready(&manager, &PlotManager::overviewReady);

    manager.openFile(path);

    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready.first()[1].toInt(), 3);
    const QVariantList sides = ready.first()[0].toList();
    ASSERT_EQ(sides.size(), 2);
    // Side A holds no data, so its lists are empty.
    EXPECT_TRUE(sides[0].toMap()[QStringLiteral("min")].value<QList<float>>().isEmpty());

    // Recomputes the envelope over channels channel_first to channel_last; the last window stops
    // at sample 2500, so it holds 452 samples.
    const auto envelope = [](int channel_first, int channel_last) {
        QList<float> least;
        QList<float> greatest;
        for (std::int64_t w = 0; w < 3; ++w) {
            float low = sample_value(1, channel_first, w * 1024);
            float high = low;
            for (int k = channel_first; k <= channel_last; ++k) {
                for (std::int64_t i = w * 1024; i < std::min<std::int64_t>(2500, w * 1024 + 1024);
                     ++i) {
                    low = std::min(low, sample_value(1, k, i));
                    high = std::max(high, sample_value(1, k, i));
                }
            }
            least.append(low);
            greatest.append(high);
        }
        return std::pair{least, greatest};
    };
    const auto [all_low, all_high] = envelope(0, 7);
    EXPECT_EQ(sides[1].toMap()[QStringLiteral("min")].value<QList<float>>(), all_low);
    EXPECT_EQ(sides[1].toMap()[QStringLiteral("max")].value<QList<float>>(), all_high);
    const auto [one_low, one_high] = envelope(5, 5);
    // overview(side, channel) narrows the envelope to a single channel.
    const QVariantMap channel = manager.overview(1, 5);
    EXPECT_EQ(channel[QStringLiteral("min")].value<QList<float>>(), one_low);
    EXPECT_EQ(channel[QStringLiteral("max")].value<QList<float>>(), one_high);

    manager.closeFile();
    // After closeFile the overview lists are empty.
    EXPECT_TRUE(manager.overview(1, -1)[QStringLiteral("max")].value<QList<float>>().isEmpty());
}

// plotData emits the two pages through setWebSource, and through setWebData the two figures as
// JSON plus the window index. Each page embeds the figure's data, layout and config in their
// script-safe JSON form.
TEST_F(PlotManagerTest, WindowDataIsTheFigureThePagesDraw) {
    const QString path = write_file(
        {.sides = {0, 1}, .samples = 4096, .tachometers = {{0, 0, 1, {100, 1500, 3000}}}});
    PlotManager manager;
    QSignalSpy pages(&manager, &PlotManager::setWebSource);
    QSignalSpy data(&manager, &PlotManager::setWebData);
    manager.openFile(path);

    manager.plotData(1);
    // 4096 samples give windows 0 to 3, so window 9 emits nothing.
    manager.plotData(9);  // past the end: neither

    ASSERT_EQ(pages.count(), 1);
    ASSERT_EQ(data.count(), 1);
    EXPECT_EQ(data.first()[2].toInt(), 1);
    // Argument 0 is the grid figure and argument 1 the pair.
    for (const int chart : {0, 1}) {
        SCOPED_TRACE(chart);
        const QJsonObject figure =
            QJsonDocument::fromJson(data.first()[chart].toString().toUtf8()).object();
        ASSERT_TRUE(figure[QStringLiteral("data")].isArray());
        const QString page = pages.first()[chart].toString();
        for (const char* part : {"data", "layout", "config"}) {
            const QJsonValue value = figure[QLatin1String(part)];
            const QByteArray text = value.isArray() ? utils::script_safe_json(value.toArray())
                                                    : utils::script_safe_json(value.toObject());
            EXPECT_TRUE(page.contains(QString::fromUtf8(text))) << part;
        }
    }
}

// A call with no file held, a file that is not HDF5 and a path that does not exist each emit
// nothing; the open and plot failures leave error lines in the log.
TEST_F(PlotManagerTest, FailuresEmitNothingAndAreLogged) {
    PlotManager manager;
    QSignalSpy opened(&manager, &PlotManager::fileOpenedInfo);
    QSignalSpy pages(&manager, &PlotManager::setWebSource);

    manager.plotData(0);  // no file held
    write_text(root / "broken.h5", "not an HDF5 file");
    manager.openFile(QString::fromStdString((root / "broken.h5").string()));
    manager.openFile(QString::fromStdString((root / "missing.h5").string()));
    manager.plotData(0);

    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(pages.count(), 0);
    EXPECT_NE(log_text().find("(ERROR) Ошибка открытия файла"), std::string::npos);
    EXPECT_NE(log_text().find("(ERROR) Ошибка построения графиков"), std::string::npos);
}

// A failed open leaves no file held at all, not the previous one, so plotting afterwards draws
// nothing.
TEST_F(PlotManagerTest, AFailedOpenDropsTheFileHeldBefore) {
    const QString good = write_file({.sides = {0}, .samples = 1024});
    PlotManager manager;
    QSignalSpy pages(&manager, &PlotManager::setWebSource);
    manager.openFile(good);

    manager.openFile(QString::fromStdString((root / "missing.h5").string()));
    manager.plotData(0);

    EXPECT_EQ(pages.count(), 0);
    EXPECT_FALSE(manager.has_file());
}

// 65536 samples fill exactly 64 windows, 0 to 63; indexes past 63, negative ones and INT_MAX emit
// no page.
TEST_F(PlotManagerTest, WindowsCoverTheSamplesAndNothingBeyond) {
    const QString path = write_file({.sides = {0, 1}, .samples = 65536});
    PlotManager manager;
    QSignalSpy pages(&manager, &PlotManager::setWebSource);
    manager.openFile(path);

    manager.plotData(0);
    manager.plotData(63);
    ASSERT_EQ(pages.count(), 2);
    manager.plotData(64);
    manager.plotData(-1);
    manager.plotData(INT_MAX);
    EXPECT_EQ(pages.count(), 2);

    // Closing forgets the file.
    manager.closeFile();
    manager.plotData(0);
    EXPECT_EQ(pages.count(), 2);
    EXPECT_FALSE(manager.has_file());
}

// Each plotData reads plot.html from the root again. The first call uses the template in place
// when the test starts, the second the rewritten one, and once the file is removed nothing is
// emitted.
TEST_F(PlotManagerTest, PagesFillTheTemplateReadAnewOnEveryCall) {
    const QString path = write_file({.sides = {0}, .samples = 1024});
    PlotManager manager;
    QSignalSpy pages(&manager, &PlotManager::setWebSource);
    manager.openFile(path);

    manager.plotData(0);
    write_text(root / "plot.html", "<p>second {{div}} template</p>");
    manager.plotData(0);
    std::filesystem::remove(root / "plot.html");
    manager.plotData(0);

    ASSERT_EQ(pages.count(), 2);
    const QString grid = pages[0][0].toString();
    const QString pair = pages[0][1].toString();
    const QString prefix = QStringLiteral(
        "<html><head><script src=\"plotly.min.js\"></script>"
        "</head><body><div>");
    EXPECT_TRUE(grid.startsWith(prefix)) << grid.left(200).toStdString();
    EXPECT_TRUE(grid.endsWith(QStringLiteral("</div></body></html>\n")));
    EXPECT_TRUE(grid.contains(QStringLiteral("Plotly.newPlot(")));
    // No placeholder braces remain after filling.
    EXPECT_FALSE(grid.contains(QStringLiteral("{{")));
    // The grid and pair pages differ because each embeds its own figure.
    EXPECT_NE(grid, pair);
    // The chart options go with each chart.
    for (const QString& page : {grid, pair}) {
        EXPECT_TRUE(page.contains(QStringLiteral(
            R"({"displayModeBar":true,"displaylogo":false,"modeBarButtonsToRemove":["toImage"],"showTips":false})")));
    }
    // The third argument is the root folder holding the template, with a trailing slash.
    EXPECT_EQ(pages[0][2].toString(), QString::fromStdString(root.string()) + u'/');

    const QString second = pages[1][0].toString();
    // The rewritten template's placeholder is replaced by a fragment that opens and closes with a
    // div.
    EXPECT_TRUE(second.startsWith(QStringLiteral("<p>second <div>")));
    EXPECT_TRUE(second.endsWith(QStringLiteral("</div> template</p>")));
}

// A template, a fragment, and the page expected from filling one with the other.
struct TemplateCase {
    const char* name;
    const char* page_template;
    const char* fragment;
    const char* page;  // nullptr: rejected
};

void PrintTo(const TemplateCase& c, std::ostream* out) {
    *out << c.name;
}

class TemplateFill : public ::testing::TestWithParam<TemplateCase> {};

// The placeholder {{ div }}, with or without inner spaces, is replaced by the fragment verbatim; a
// template lacking it throws std::runtime_error.
TEST_P(TemplateFill, InsertsTheFragmentAsItIs) {
    const TemplateCase& c = GetParam();
    const QString page_template = QString::fromUtf8(c.page_template);
    const QString fragment = QString::fromUtf8(c.fragment);
    if (c.page == nullptr) {
        EXPECT_THROW(fill_plot_template(page_template, fragment), std::runtime_error);
    } else {
        EXPECT_EQ(fill_plot_template(page_template, fragment), QString::fromUtf8(c.page));
    }
}

// FragmentKeptAsIs shows that entities, \1 and $1 are not expanded as back-references, and that a
// placeholder inside the fragment is not filled again. A different name between the braces, or an
// empty template, counts as no placeholder.
INSTANTIATE_TEST_SUITE_P(
    Templates, TemplateFill,
    ::testing::Values(TemplateCase{"Spaced", "<body>{{ div }}</body>", "<div>x</div>",
                                   "<body><div>x</div></body>"},
                      TemplateCase{"Tight", "a{{div}}b", "<i>", "a<i>b"},
                      // Neither markup, back-references nor a placeholder in the fragment
                      // are touched.
                      TemplateCase{"FragmentKeptAsIs", "{{ div }}", "&lt; \\1 $1 {{ div }} \"q\"",
                                   "&lt; \\1 $1 {{ div }} \"q\""},
                      TemplateCase{"NoPlaceholder", "<body>{{ other }}</body>", "x", nullptr},
                      TemplateCase{"Empty", "", "x", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorna::managers::test

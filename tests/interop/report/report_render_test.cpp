#include "reportscenarios.h"
#include "vorna/utils/report.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct Result {
    bool finished = false;
    int exit_code = -1;
    QString output;
};

Result run(const QString& program, const QStringList& arguments,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Result result;
    result.finished = process.waitForFinished(240000);
    if (result.finished && process.exitStatus() == QProcess::NormalExit) {
        result.exit_code = process.exitCode();
    }
    result.output = QString::fromUtf8(process.readAll()) + process.errorString();
    return result;
}

// Width and height from a PNG's IHDR chunk.
std::pair<int, int> png_size(const QByteArray& png) {
    if (png.size() < 24 || !png.startsWith("\x89PNG\r\n\x1a\n")) {
        return {0, 0};
    }
    const auto be32 = [&](int at) {
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            value = value << 8 | static_cast<unsigned char>(png[at + i]);
        }
        return value;
    };
    return {be32(16), be32(20)};
}

// LibreOffice's PDF of `docx`, in the same folder; empty when it failed.
QString convert_to_pdf(const QTemporaryDir& dir, const QString& docx) {
    // A profile of its own: a shared one may be locked by another instance.
    if (!QDir(dir.path()).mkpath(QStringLiteral("home"))) {
        ADD_FAILURE() << "no profile folder";
        return {};
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    const Result convert =
        run(QStringLiteral(VORNA_SOFFICE),
            {QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
             QStringLiteral("--outdir"), dir.path(), docx},
            environment);
    EXPECT_TRUE(convert.finished) << convert.output.toStdString();
    EXPECT_EQ(convert.exit_code, 0) << convert.output.toStdString();
    QString pdf = docx;
    pdf.replace(QStringLiteral(".docx"), QStringLiteral(".pdf"));
    if (!QFile::exists(pdf)) {
        ADD_FAILURE() << convert.output.toStdString();
        return {};
    }
    return pdf;
}

// Each file's line, its table and the table's last row on one page, the
// tables in the order of the files.
TEST(ReportRender, EveryLevelsTableStaysOnOnePage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString docx = dir.filePath(QStringLiteral("levels.docx"));
    auto scenario = vorna::testing::march_levels_report();
    // Enough files that some table meets the foot of a page.
    const auto latest = scenario.levels->files.front();
    for (int i = 0; i < 5; ++i) {
        scenario.levels->files.insert(scenario.levels->files.begin(), latest);
        scenario.levels->files.front().file_name = QStringLiteral("copy_%1.h5").arg(i);
    }
    vorna::utils::generate_report(scenario.fields, scenario.rows, docx, scenario.levels);
    const QString pdf = convert_to_pdf(dir, docx);
    ASSERT_FALSE(pdf.isEmpty());
    const Result text = run(QStringLiteral(VORNA_PDFTOTEXT), {pdf, QStringLiteral("-")});
    ASSERT_EQ(text.exit_code, 0) << text.output.toStdString();
    const QStringList pages = text.output.split(QChar(u'\f'));
    ASSERT_GT(pages.size(), 2) << text.output.toStdString();
    // The columns are narrow: their longest words must still fit unbroken.
    for (const QString& word :
         {QStringLiteral("виброскорости,"), QStringLiteral("ускорения,"), QStringLiteral("Канал"),
          QStringLiteral("Базовый"), QStringLiteral("Состояние"), QStringLiteral("Предупреждение"),
          QStringLiteral("Тревога"), QStringLiteral("12.35")}) {
        EXPECT_TRUE(text.output.contains(word)) << word.toStdString();
    }

    int previous_page = -1;
    for (const auto& file : scenario.levels->files) {
        if (file.channels.empty()) {
            continue;
        }
        int page = -1;
        for (int i = 0; i < pages.size(); ++i) {
            if (pages[i].contains(file.file_name)) {
                page = i;
            }
        }
        ASSERT_GE(page, 0) << file.file_name.toStdString();
        EXPECT_GE(page, previous_page) << file.file_name.toStdString();
        previous_page = page;
        // The page holds the table's heading and last row after the line.
        const QString& on_page = pages[page];
        const qsizetype line = on_page.indexOf(file.file_name);
        EXPECT_GT(on_page.indexOf(QStringLiteral("Состояние"), line), line)
            << file.file_name.toStdString();
        // Extraction may drop the narrow space of "A 1".
        QString rest = on_page.mid(line);
        rest.remove(QChar(u' '));
        QString last_channel = file.channels.back().channel;
        last_channel.remove(QChar(u' '));
        EXPECT_TRUE(rest.contains(last_channel)) << file.file_name.toStdString();
    }
}

// LibreOffice converts the report to PDF; its first page, rendered to PNG,
// is kept to be looked at.
TEST(ReportRender, LibreOfficeLaysOutTheReportOnAnA4Page) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString docx = dir.filePath(QStringLiteral("report.docx"));
    const auto scenario = vorna::testing::march_report();
    vorna::utils::generate_report(scenario.fields, scenario.rows, docx);

    const QString pdf = convert_to_pdf(dir, docx);
    ASSERT_FALSE(pdf.isEmpty());

    const Result text = run(QStringLiteral(VORNA_PDFTOTEXT), {pdf, QStringLiteral("-")});
    ASSERT_EQ(text.exit_code, 0) << text.output.toStdString();
    // Short lines only: how table cells wrap depends on the fonts installed.
    for (const QString& expected :
         {QStringLiteral("05 марта 2024 г"), QStringLiteral("Пробег локомотива - 123456.0 км"),
          QStringLiteral("Замечания по техническому состоянию – отсутствуют"),
          QStringLiteral("/Иванов И. И.")}) {
        EXPECT_TRUE(text.output.contains(expected)) << expected.toStdString();
    }
    // Everything fits the first page.
    EXPECT_EQ(text.output.count(QChar(u'\f')), 1) << text.output.toStdString();

    const Result render = run(QStringLiteral(VORNA_PDFTOPPM),
                              {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                               QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                               QStringLiteral("1"), pdf, dir.filePath(QStringLiteral("page"))});
    ASSERT_EQ(render.exit_code, 0) << render.output.toStdString();
    const QStringList pages =
        QDir(dir.path()).entryList({QStringLiteral("page*.png")}, QDir::Files);
    ASSERT_EQ(pages.size(), 1);
    QFile png(dir.filePath(pages.front()));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    const QByteArray bytes = png.readAll();
    // A4 portrait at 80 dpi: 661 x 935 pixels.
    const auto [width, height] = png_size(bytes);
    EXPECT_NEAR(width, 661, 2);
    EXPECT_NEAR(height, 935, 2);

    const QString artefacts = QStringLiteral(VORNA_ARTEFACTS_DIR);
    ASSERT_TRUE(QDir().mkpath(artefacts));
    const QString kept = artefacts + QStringLiteral("/report-page1.png");
    QFile::remove(kept);
    EXPECT_TRUE(png.copy(kept)) << kept.toStdString();
}

}  // namespace

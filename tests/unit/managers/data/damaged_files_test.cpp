// A data folder holding damaged measurement files: the table, the report and
// the plot view carry on, list the sound files and report each unreadable
// one once.

#include "damagecorpus.h"
#include "damagedfiles.h"
#include "datatestsupport.h"

#include <vorna/probe/isolatedreader.h>
#include <vorna/qmlmanagers/analysismanager.h>
#include <vorna/qmlmanagers/plotmanager.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <set>

namespace vorna::managers::test {
namespace {

QStringList names_of(const QVariantList& list) {
    QStringList names;
    for (const QVariant& name : list) {
        names << name.toString();
    }
    return names;
}

class DamagedFilesTest : public DataManagerTest {
protected:
    QStringList reported_names(const QSignalSpy& errors) const {
        return errors.isEmpty() ? QStringList() : names_of(errors.at(0).at(0).toList());
    }

    // Opens every path in the plot view; the names of those that opened.
    static QStringList opened_in_plot_view(const QStringList& paths) {
        PlotManager plot;
        QSignalSpy opened(&plot, &PlotManager::fileOpenedInfo);
        QStringList names;
        for (const QString& path : paths) {
            const qsizetype before = opened.count();
            plot.openFile(path);
            if (opened.count() > before) {
                names << QFileInfo(path).fileName();
            }
        }
        return names;
    }
};

// Every kind of damage, one object at a time: each reader of the application
// either reads a file or reports it, and the sound file always makes its way
// into the table, the report, the plot view and Анализ.
TEST_F(DamagedFilesTest, EveryKindOfDamageIsReadOrReportedAndNeverCostsTheSoundFile) {
    test_support::write_two_board_file(data_dir / "sound.h5", 10);
    const auto copies = test_support::damage_corpus(data_dir / "sound.h5", data_dir);
    ASSERT_GE(copies.size(), 100u);

    QSignalSpy errors(&manager, &DataManager::fileOpenError);
    manager.populateTable();
    ASSERT_LE(errors.count(), 1);
    const QStringList reported = reported_names(errors);
    const QStringList listed = names_in_view();
    // Every file is either a row or an error file, never both, never twice.
    EXPECT_EQ(std::set<QString>(reported.begin(), reported.end()).size(),
              static_cast<std::size_t>(reported.size()));
    EXPECT_EQ(listed.size() + reported.size(), static_cast<qsizetype>(copies.size()) + 1);
    for (const QString& name : reported) {
        EXPECT_FALSE(listed.contains(name)) << name.toStdString();
    }
    EXPECT_TRUE(listed.contains(QStringLiteral("sound.h5")));

    // The report is written; each row is in it or named as left out.
    QSignalSpy generated(&manager, &DataManager::reportGenerated);
    run_report(manager);
    ASSERT_EQ(generated.count(), 1) << log_text();
    const std::string xml = document_xml(manager.last_report_path().toStdString());
    QStringList left_out;
    for (const store::LeftOutFile& file : manager.report_left_out()) {
        left_out << QFileInfo(file.path).fileName();
        EXPECT_TRUE(manager.error_files().contains(file.path));
    }
    EXPECT_FALSE(left_out.contains(QStringLiteral("sound.h5")));
    for (const QString& name : listed) {
        EXPECT_NE(left_out.contains(name), xml.find(name.toStdString()) != std::string::npos)
            << name.toStdString();
    }

    // The plot view opens a file or refuses it with a line in the log;
    // Анализ computes its levels or says why not.
    PlotManager plot;
    QSignalSpy opened(&plot, &PlotManager::fileOpenedInfo);
    AnalysisManager analysis;
    QSignalSpy analysed(&analysis, &AnalysisManager::levelsReady);
    QSignalSpy refused(&analysis, &AnalysisManager::levelsFailed);
    QStringList all{QStringLiteral("sound.h5")};
    for (const auto& copy : copies) {
        all << QString::fromStdString(copy.filename().string());
    }
    for (const QString& name : all) {
        const QString path = QString::fromStdString((data_dir / name.toStdString()).string());
        plot.closeFile();
        const qsizetype before = opened.count();
        plot.openFile(path);
        EXPECT_EQ(opened.count() > before, plot.has_file()) << name.toStdString();

        const qsizetype answers = analysed.count() + refused.count();
        analysis.analyzeFile(path);
        // Bounded: a helper that stalls is ended by the reader's own bounds.
        for (int wait = 0; wait < 600 && analysed.count() + refused.count() == answers; ++wait) {
            QTest::qWait(100);
        }
        ASSERT_EQ(analysed.count() + refused.count(), answers + 1) << name.toStdString();
        if (name == QStringLiteral("sound.h5")) {
            EXPECT_TRUE(plot.has_file());
            EXPECT_EQ(analysed.count(), 1);
        }
    }
}

TEST_F(DamagedFilesTest, FilesThatCrashTheLibraryCostTheHelperNotTheApplication) {
    const std::filesystem::path committed = VORNA_TEST_DATA_DIR;
    for (const char* name : {"crashes-on-attributes.h5", "crashes-on-unit-name.h5"}) {
        std::filesystem::copy_file(committed / name, data_dir / name);
    }
    test_support::write_two_board_file(data_dir / "sound.h5", 10);

    QSignalSpy errors(&manager, &DataManager::fileOpenError);
    manager.populateTable();
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(reported_names(errors), QStringList{"crashes-on-attributes.h5"});
    EXPECT_NE(
        log_text().find("Ошибка загрузки файла данных " +
                        (data_dir / "crashes-on-attributes.h5").string() + ". (файл поврежден)"),
        std::string::npos);
    QStringList listed = names_in_view();
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"crashes-on-unit-name.h5", "sound.h5"}));

    // Its file attributes read fine, so it is a row; the report, which needs
    // side A's time, goes without it and names it, and the plot view, which
    // reads its units too, refuses it.
    QSignalSpy generated(&manager, &DataManager::reportGenerated);
    run_report(manager);
    EXPECT_EQ(generated.count(), 1);
    EXPECT_EQ(manager.reportLeftOut(), 1);
    ASSERT_EQ(manager.error_files().size(), 1);
    EXPECT_TRUE(manager.error_files().front().endsWith(QStringLiteral("/crashes-on-unit-name.h5")));
    EXPECT_EQ(opened_in_plot_view(paths_in_view()), QStringList{"sound.h5"});
}

// The helper stands in for a library that crashes on some files.
class CrashingFilesTest : public DamagedFilesTest {
protected:
    void SetUp() override {
        DamagedFilesTest::SetUp();
        probe::IsolatedReader::set_default_program(QStringLiteral(FAKE_PROBE_PROGRAM));
    }
    void TearDown() override {
        probe::IsolatedReader::set_default_program({});
        DamagedFilesTest::TearDown();
    }
};

TEST_F(CrashingFilesTest, AFileThatCrashesTheReaderIsAnErrorFileMarkedDamaged) {
    const Measurement m = measurement("2024-03-05T14:07:33", "ТЭ10", "1234", 1000.0, 75.0, "Норма");
    write_file("before.h5", m);
    const std::filesystem::path crashing = write_file("segv.h5", m);
    write_file("stack-abort.h5", m);
    write_file("zafter.h5", m);

    QSignalSpy errors(&manager, &DataManager::fileOpenError);
    manager.populateTable();
    ASSERT_EQ(errors.count(), 1);
    QStringList reported = reported_names(errors);
    reported.sort();
    EXPECT_EQ(reported, (QStringList{"segv.h5", "stack-abort.h5"}));
    QStringList listed = names_in_view();
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"before.h5", "zafter.h5"}));
    EXPECT_NE(log_text().find("(ERROR) Ошибка загрузки файла данных " + crashing.string() +
                              ". (файл поврежден)"),
              std::string::npos);

    // The verdict is kept, and the plot view refuses the file too.
    manager.populateTable();
    EXPECT_EQ(errors.count(), 2);
    EXPECT_TRUE(opened_in_plot_view({QString::fromStdString(crashing.string())}).isEmpty());
    const QString before = QString::fromStdString((data_dir / "before.h5").string());
    EXPECT_EQ(opened_in_plot_view({before}), QStringList{"before.h5"});
}

}  // namespace
}  // namespace vorna::managers::test

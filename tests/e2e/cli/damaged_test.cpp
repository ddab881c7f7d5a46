// vorna-cli over damaged measurement files: info names the reason, report
// covers the files that can be read.

#include "clitestsupport.h"
#include "damagecorpus.h"
#include "damagedfiles.h"

#include <QFileInfo>

namespace vorna::cli::test {
namespace {

class Damaged : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        write_config(std::nullopt, std::nullopt);
        ASSERT_TRUE(QDir().mkpath(data_dir()));
        sound = std::filesystem::path(data_dir().toStdString()) / "sound.h5";
        test_support::write_two_board_file(sound, 10);
    }

    std::filesystem::path sound;
};

TEST_F(Damaged, InfoOnADamagedFileExitsWithOneAndTheReason) {
    const auto copies = test_support::damaged_copies(sound, sound.parent_path(), 3, 7);
    // The third copy is cut short.
    const QString cut = QString::fromStdString(copies[2].string());
    const CliRun info = run({QStringLiteral("info"), cut}, false);
    ASSERT_TRUE(info.finished);
    EXPECT_EQ(info.exit_code, 1);
    EXPECT_TRUE(info.out.isEmpty()) << info.out.toStdString();
    EXPECT_TRUE(info.err.startsWith(QStringLiteral("Не удалось прочитать файл %1: ").arg(cut)))
        << info.err.toStdString();
}

TEST_F(Damaged, FilesThatCrashTheLibraryAreRefusedWithTheReason) {
    const std::filesystem::path committed = VORNA_TEST_DATA_DIR;
    for (const char* name : {"crashes-on-attributes.h5", "crashes-on-unit-name.h5"}) {
        const QString file = QString::fromStdString((committed / name).string());
        const CliRun info = run({QStringLiteral("info"), file}, false);
        ASSERT_TRUE(info.finished) << name;
        EXPECT_EQ(info.exit_code, 1) << name;
        EXPECT_EQ(info.err.trimmed(),
                  QStringLiteral("Не удалось прочитать файл %1: файл поврежден").arg(file));

        const CliRun plot = run({QStringLiteral("plot"), file, QStringLiteral("--window"),
                                 QStringLiteral("0"), QStringLiteral("--out"), path("pages")});
        ASSERT_TRUE(plot.finished) << name;
        EXPECT_EQ(plot.exit_code, 1) << name;
        EXPECT_TRUE(plot.err.contains(QStringLiteral("файл поврежден"))) << plot.err.toStdString();
    }
}

// Every kind of damage, one object at a time: info and analyze read each
// file or exit 1 naming it, and the report is written over the files that can
// be read, naming each row it had to leave out.
TEST_F(Damaged, EveryKindOfDamageIsReadOrRefusedAndTheReportIsWritten) {
    const auto copies = test_support::damage_corpus(sound, sound.parent_path());
    std::filesystem::copy_file(
        std::filesystem::path(VORNA_TEST_DATA_DIR) / "crashes-on-attributes.h5",
        sound.parent_path() / "crashes-on-attributes.h5");
    const CliRun report = run({QStringLiteral("report")});
    ASSERT_TRUE(report.finished);
    ASSERT_EQ(report.exit_code, 0) << report.err.toStdString();
    ASSERT_EQ(report.out_lines().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(report.out_lines().front()));
    EXPECT_TRUE(report.err.contains(
        QStringLiteral("Не удалось прочитать файл данных: crashes-on-attributes.h5")));
    EXPECT_FALSE(report.err.contains(QStringLiteral("sound.h5"))) << report.err.toStdString();
    // A damaged unit group reads as a row but not as a report's row.
    EXPECT_TRUE(
        report.err.contains(QStringLiteral("Файл header-prefix-units_A.h5 не включен в отчет: ")))
        << report.err.toStdString();
    // Every copy cut short at least is named as unreadable.
    EXPECT_GE(report.err.count(QStringLiteral("Не удалось прочитать файл данных: cut-")), 7)
        << report.err.toStdString();

    for (const auto& copy : copies) {
        const QString file = QString::fromStdString(copy.string());
        for (const QString& command : {QStringLiteral("info"), QStringLiteral("analyze")}) {
            const CliRun read = run({command, file}, false);
            ASSERT_TRUE(read.finished) << command.toStdString() << " " << copy;
            ASSERT_TRUE(read.exit_code == 0 || read.exit_code == 1)
                << command.toStdString() << " " << copy << ": " << read.err.toStdString();
            if (read.exit_code == 1) {
                EXPECT_TRUE(read.err.contains(file)) << read.err.toStdString();
            } else {
                EXPECT_TRUE(read.out.startsWith(u'{')) << read.out.toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace vorna::cli::test

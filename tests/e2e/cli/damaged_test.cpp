// vorna-cli over damaged measurement files: info names the reason, report
// covers the files that can be read.

#include "clitestsupport.h"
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

TEST_F(Damaged, ReportOverAFolderWithDamagedFilesCoversTheReadableOnes) {
    const auto copies = test_support::damaged_copies(sound, sound.parent_path(), 30, 11);
    std::filesystem::copy_file(
        std::filesystem::path(VORNA_TEST_DATA_DIR) / "crashes-on-attributes.h5",
        sound.parent_path() / "crashes-on-attributes.h5");
    const CliRun report = run({QStringLiteral("report")});
    ASSERT_TRUE(report.finished);
    EXPECT_EQ(report.exit_code, 0) << report.err.toStdString();
    ASSERT_EQ(report.out_lines().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(report.out_lines().front()));
    EXPECT_TRUE(report.err.contains(
        QStringLiteral("Не удалось прочитать файл данных: crashes-on-attributes.h5")));
    // At least every copy cut short is named as unreadable.
    EXPECT_GE(report.err.count(QStringLiteral("Не удалось прочитать файл данных: damaged-")), 10)
        << report.err.toStdString();
}

}  // namespace
}  // namespace vorna::cli::test

/*
 * Fills a data folder with three readable measurement files and three unreadable ones. It then
 * checks that populating the table lists only the readable ones, names the others in a single
 * fileOpenError signal and logs each of them. It also checks that deleteErrorFiles removes exactly
 * those files, and that a later scan reports nothing new.
 */
#include "datatestsupport.h"

#include <QSignalSpy>

#include <sys/stat.h>

namespace vorna::managers::test {
namespace {

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

class ErrorFilesTest : public DataManagerTest {
protected:
    void SetUp() override {
        DataManagerTest::SetUp();
        const Measurement m =
            measurement("2024-03-05T14:07:33", "ТЭ10", "1234", 1000.0, 750.0, "Норма");
        write_file("good.h5", m);
        // Mode 0444 removes write permission, yet the file must still be an ordinary row.
        chmod(write_file("readonly.h5", m).c_str(), 0444);
        held_path = write_file("held.h5", m);

        // The three broken files fail in different ways: plain text that is not HDF5, a real file
        // cut to half its size, and a datetime attribute written in a non-ISO form.
        vorna::testing::write_text(data_dir / "x.h5", "not a measurement file\n");
        const std::filesystem::path truncated = write_file("truncated.h5", m);
        std::filesystem::resize_file(truncated, std::filesystem::file_size(truncated) / 2);
        const std::filesystem::path bad_date = write_file("bad_date.h5", m);
        write_raw_text_attribute(bad_date, "datetime", "05.03.2024 14:07");
    }

    // Kept in alphabetical order so that it compares equal to the sorted names from the signal.
    const QStringList error_names{"bad_date.h5", "truncated.h5", "x.h5"};
    std::filesystem::path held_path;
};

TEST_F(ErrorFilesTest, UnreadableFilesAreReportedLoggedAndDeletedOnRequest) {
    QSignalSpy errors(&manager, &DataManager::fileOpenError);
    {
        // Another view keeps one file open meanwhile, as the plot view does.
        const hdf::HDFFile held = hdf::HDFFile::open_file_read_only(held_path);
        // The table is filled while held.h5 is open elsewhere; the enclosing scope closes it
        // before the checks.
        manager.populateTable();
    }

    ASSERT_EQ(errors.count(), 1);
    QStringList reported;
    // The first argument of the one signal is the list of unreadable file names.
    for (const QVariant& name : errors.at(0).at(0).toList()) {
        reported << name.toString();
    }
    EXPECT_EQ(sorted(reported), error_names);
    // Files without write permission and files open elsewhere are ordinary rows.
    EXPECT_EQ(sorted(names_in_view()), (QStringList{"good.h5", "held.h5", "readonly.h5"}));

    const std::string log = log_text();
    for (const QString& name : error_names) {
        const std::string line = "(ERROR) Ошибка загрузки файла данных " +
                                 (data_dir / name.toStdString()).string() + ". (";
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }

    manager.deleteErrorFiles();
    for (const QString& name : error_names) {
        EXPECT_FALSE(std::filesystem::exists(data_dir / name.toStdString())) << name.toStdString();
    }
    for (const char* name : {"good.h5", "held.h5", "readonly.h5"}) {
        EXPECT_TRUE(std::filesystem::exists(data_dir / name)) << name;
    }
    // The table is not refilled by deleting.
    EXPECT_EQ(manager.proxy().rowCount(), 3);

    manager.populateTable();
    // With the broken files gone, a second scan emits no new error and keeps the same three rows.
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(manager.proxy().rowCount(), 3);
}

}  // namespace
}  // namespace vorna::managers::test

/*
 * Checks IsolatedReader, which reads measurement files through a separate helper process, against
 * hdf::FileSummary::read run in this process. write_measurement creates a small HDF5 measurement
 * file in a temporary directory. The reader is pointed at the default helper, at the misbehaving
 * FAKE helper whose behaviour is chosen by the file name, or at a program that cannot serve.
 * helpers_started counts how many processes each sequence cost. A lost helper must become
 * StoredFileError with DAMAGED_REASON and a kept verdict, and unchanged files must be served
 * without a helper even by a new reader.
 */
#include <vorna/hdf/filesummary.h>
#include <vorna/hdf/hdffile.h>
#include <vorna/probe/isolatedreader.h>
#include <vorna/probe/readcache.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vorna::probe {
namespace {

using namespace std::chrono_literals;

// Path of the fake helper program, set at build time through the FAKE_PROBE_PROGRAM macro.
const QString FAKE = QStringLiteral(FAKE_PROBE_PROGRAM);

// Short bounds for the stalling helper; sound files take milliseconds.
ReadBounds quick_bounds() {
    ReadBounds bounds;
    bounds.summary = 2s;
    bounds.verify = 2s;
    return bounds;
}

class IsolatedReaderTest : public ::testing::Test {
protected:
    // Writes a valid file with one unit, one sensor and 1024 samples of 0.5. The mileage can be
    // chosen, so a file rewritten at the same size can still be told apart.
    QString write_measurement(const QString& name, double mileage = 1234.5) {
        const QString path = dir.filePath(name);
        hdf::HDFFile file = hdf::HDFFile::create_file(path.toStdString());
        file.set_date_time(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 33, 125)));
        file.set_number_of_samples(1024);
        file.set_train_type(QStringLiteral("ТЭ10"));
        file.set_mileage(mileage);
        file.create_unit(0, std::nullopt, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 34)));
        file.create_sensor(0, 0, std::nullopt, 26367);
        auto dataset = file.create_vibration_dataset(0, 0, 1024);
        dataset.write_range(0, std::vector<float>(1024, 0.5F));
        file.close();
        return path;
    }

    // The reference result: the same summary read directly by the library in this process.
    static hdf::FileSummary read_in_process(const QString& path) {
        hdf::HDFFile file = hdf::HDFFile::open_file_read_only(path.toStdString());
        return hdf::FileSummary::read(file);
    }

    QTemporaryDir dir;
};

TEST_F(IsolatedReaderTest, TheRealHelperReadsWhatTheLibraryReads) {
    const QString sound = write_measurement(QStringLiteral("sound.h5"));
    const QString text = dir.filePath(QStringLiteral("text.h5"));
    std::ofstream(text.toStdString()) << "not a measurement file\n";

    IsolatedReader reader;
    EXPECT_EQ(reader.summary(sound), read_in_process(sound));
    EXPECT_NO_THROW(reader.verify(sound));
    // A file that is not HDF5 must still reach the library and fail with the library's message,
    // not be taken for a lost helper.
    try {
        reader.summary(text);
        FAIL() << "a text file was read";
    } catch (const StoredFileError& error) {
        // The library's own reason, not a crash.
        EXPECT_NE(QString::fromUtf8(error.what()), IsolatedReader::DAMAGED_REASON);
    }
    // The two summaries and the verify all ran on one helper process.
    EXPECT_EQ(reader.helpers_started(), 1);
}

TEST_F(IsolatedReaderTest, AHelperLostOnAFileMakesItDamagedAndTheNextFileGetsAFreshOne) {
    struct Case {
        const char* name;
        int helpers_for_bad;  // a crash is tried twice, anything else once
    };
    const Case cases[] = {
        {"segv.h5", 2}, {"abort.h5", 2}, {"stall.h5", 1}, {"garbage.h5", 1}, {"exit.h5", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bad = write_measurement(QString::fromLatin1(c.name));
        // Each case gets its own file name, numbered by the case's index, so reading it needs a
        // helper and the count rises by exactly one.
        const QString sound = write_measurement(QStringLiteral("fine-%1.h5").arg(&c - cases));
        IsolatedReader reader(FAKE, quick_bounds());
        try {
            reader.summary(bad);
            FAIL() << "no failure";
        } catch (const StoredFileError& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), IsolatedReader::DAMAGED_REASON);
        }
        EXPECT_EQ(reader.helpers_started(), c.helpers_for_bad);
        EXPECT_EQ(reader.summary(sound), read_in_process(sound));
        EXPECT_EQ(reader.helpers_started(), c.helpers_for_bad + 1);

        // The verdict is kept: asking again starts no helper.
        EXPECT_THROW(reader.verify(bad), StoredFileError);
        // Even a new reader refuses the file, so the damaged verdict is held outside a single
        // reader object.
        EXPECT_THROW(IsolatedReader(FAKE).summary(bad), StoredFileError);
        EXPECT_EQ(reader.helpers_started(), c.helpers_for_bad + 1);
    }
}

TEST_F(IsolatedReaderTest, AHelperKilledOnceDoesNotCondemnTheFile) {
    const QString path = write_measurement(QStringLiteral("once.h5"));
    IsolatedReader reader(FAKE, quick_bounds());
    // The first helper is killed on once.h5 and a second helper reads it, so one kill does not
    // mark the file damaged.
    EXPECT_EQ(reader.summary(path), read_in_process(path));
    EXPECT_EQ(reader.helpers_started(), 2);
}

TEST_F(IsolatedReaderTest, UnchangedFilesAreReadOnceAndChangedOnesAgain) {
    const QString path = write_measurement(QStringLiteral("kept.h5"), 100.0);
    IsolatedReader first(FAKE);
    first.summary(path);
    first.verify(path);
    EXPECT_EQ(first.helpers_started(), 1);

    IsolatedReader second(FAKE);
    EXPECT_EQ(second.summary(path).mileage, 100.0);
    second.verify(path);
    // A second reader serves the unchanged file without starting any helper.
    EXPECT_EQ(second.helpers_started(), 0);

    // Rewritten under the same name and size.
    write_measurement(QStringLiteral("kept.h5"), 200.0);
    // New content under the same name and size drops the stored result and takes a helper again.
    EXPECT_EQ(second.summary(path).mileage, 200.0);
    EXPECT_EQ(second.helpers_started(), 1);
}

TEST_F(IsolatedReaderTest, FilesWrittenHereAreReadInProcess) {
    const QString path = write_measurement(QStringLiteral("written.h5"));
    // After remember_written the file is read in process, so the missing helper program is never
    // started.
    ReadCache::remember_written(path);
    IsolatedReader reader(dir.filePath(QStringLiteral("no-such-helper")));
    EXPECT_EQ(reader.summary(path), read_in_process(path));
    EXPECT_NO_THROW(reader.verify(path));
    EXPECT_EQ(reader.helpers_started(), 0);
}

TEST_F(IsolatedReaderTest, AHelperThatCannotStartBlamesNoFile) {
    const QString path = write_measurement(QStringLiteral("innocent.h5"));
    const QString not_a_helper = dir.filePath(QStringLiteral("not-a-helper"));
    // A script that exits at once: it starts, but never answers a request.
    std::ofstream(not_a_helper.toStdString()) << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(not_a_helper.toStdString(), std::filesystem::perms::owner_all);

    for (const QString& program : {dir.filePath(QStringLiteral("missing")), not_a_helper}) {
        IsolatedReader reader(program, quick_bounds());
        EXPECT_THROW(reader.summary(path), HelperUnavailableError);
        EXPECT_THROW(reader.verify(path), HelperUnavailableError);
    }
    // The file was not condemned: the fake helper still reads it afterwards.
    EXPECT_EQ(IsolatedReader(FAKE).summary(path), read_in_process(path));
}

}  // namespace
}  // namespace vorna::probe

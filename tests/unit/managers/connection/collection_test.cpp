/*
 * Checks that parse_decimal accepts only plain point decimals, and what
 * ConnectionManager::collectData does with the mileage and load level texts the UI passes. When
 * either text cannot be parsed, no collection starts. When both parse, a run against a simulated
 * board stores one HDF5 file with those numbers and the fixed texts. collectionComplete is emitted
 * before the catalogue service records that file. The ManagerTest fixture supplies the temporary
 * root, the simulated boards and the config that points at them.
 */
#include "managertestsupport.h"

#include <vorna/common/decimal.h>
#include <vorna/hdf/hdffile.h>
#include <vorna/store/catalogservice.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <cmath>
#include <optional>

namespace vorna::managers::test {
namespace {

// An empty value means parse_decimal must reject the text.
struct ParseCase {
    const char* text;
    std::optional<double> value;
};

TEST(ParseDecimal, AcceptsPointDecimalsWithSignExponentAndSurroundingSpaceOnly) {
    // Surrounding whitespace, a sign, an exponent and a leading or trailing point are accepted.
    // Comma decimals, inner spaces, hex, a bare or incomplete exponent, inf and nan words,
    // overflow and non-ASCII digits are rejected.
    const ParseCase cases[] = {
        {"12345.6", 12345.6},
        {" 75 ", 75.0},
        {"\t-1.5e3\n", -1500.0},
        {"+.5", 0.5},
        {"7.", 7.0},
        {"2E-2", 0.02},
        {"1,5", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"1 000", std::nullopt},
        {"1.2.3", std::nullopt},
        {"0x10", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},  // overflows to infinity
        {"١٢", std::nullopt},     // digits of another script
    };
    for (const ParseCase& c : cases) {
        // The optionals are compared with exact double equality, so a parsed text must equal its
        // C++ literal exactly.
        EXPECT_EQ(parse_decimal(QString::fromUtf8(c.text)), c.value) << c.text;
    }
}

// The train type, number, mode and condition are fixed, so each test varies only the two texts
// that need parsing.
class CollectData : public ManagerTest {
protected:
    static void collect(ConnectionManager& manager, const QString& mileage,
                        const QString& load_level) {
        manager.collectData(QStringLiteral("ТЭ10"), QStringLiteral("1234"), mileage,
                            QStringLiteral("Холостой"), load_level, QStringLiteral("Норма"));
    }
};

// A board that refuses connections shows at once whether a collection started.
TEST_F(CollectData, AnUnparsableNumberStartsNothing) {
    // Side A points at a port with nothing listening, so a collection that does start fails at
    // once with result -10; clearing the recorder drops the check's own signals.
    set_boards(refused_port(), std::nullopt);
    ConnectionManager manager(QCoreApplication::instance());
    ManagerRecorder recorder(manager);
    manager.connect_tavro();
    recorder.clear();

    // Each pair spoils one of the two fields, with a comma decimal or an empty text; the other
    // field is valid.
    for (const auto& [mileage, load_level] : {std::pair{"1,5", "75"}, std::pair{"", "75"},
                                              std::pair{"12345.6", "1,5"}, std::pair{"1", ""}}) {
        collect(manager, QString::fromUtf8(mileage), QString::fromUtf8(load_level));
        // Queued signals are delivered before the check, so an empty list really means nothing was
        // started.
        QCoreApplication::processEvents();
        EXPECT_EQ(recorder.texts(), QStringList()) << mileage << " / " << load_level;
    }

    // Surrounding spaces are accepted, so this call does start a run. It fails on the refused port
    // with an error completion, and no file name is recorded.
    collect(manager, QStringLiteral(" 12345.6 "), QStringLiteral("75"));
    EXPECT_EQ(recorder.texts(), (QStringList{"connectionResult(0,-10)", "collectionError()",
                                             "collectionComplete(true)"}));
    EXPECT_EQ(manager.lastCollectionFile(), QString());
}

TEST_F(CollectData, StoresTheParsedNumbersWithTheSettingsOfTheMomentAndRelaysTheRun) {
    set_boards(start_board(0), std::nullopt, 16);
    ConnectionManager manager(QCoreApplication::instance());
    ManagerRecorder recorder(manager);
    manager.connect_tavro();
    ASSERT_EQ(recorder.texts().last(), "connectionComplete()");
    recorder.clear();
    set_boards(config::config_file().ports()[0], std::nullopt, 10);

    collect(manager, QStringLiteral(" 12345.6 "), QStringLiteral("75"));
    // The run reports through queued signals, so the test waits until the completion arrives.
    ASSERT_TRUE(ManagerRecorder::wait_until(
        [&] { return recorder.count_named(QStringLiteral("collectionComplete")) > 0; }));

    const QStringList texts = recorder.texts();
    EXPECT_EQ(texts.first(), "connectionResult(0,1)");
    // false is the success flag here; the failed run above ended with collectionComplete(true).
    EXPECT_EQ(texts.last(), "collectionComplete(false)");
    EXPECT_EQ(recorder.texts_of({"setProgressLabel"}),
              (QStringList{"setProgressLabel(Подготовка)", "setProgressLabel(Сбор данных)",
                           "setProgressLabel(Сохранение данных)"}));
    EXPECT_EQ(recorder.texts_of({"setProgress"}).last(), "setProgress(100)");
    EXPECT_EQ(recorder.count_named("collectionError") + recorder.count_named("fileError") +
                  recorder.count_named("driveError"),
              0);

    const QDir data(config::config_file().data_path());
    const QStringList files = data.entryList({QStringLiteral("*.h5")}, QDir::Files);
    // Exactly one .h5 file must be written into the configured data path.
    ASSERT_EQ(files.size(), 1);
    // The UI names the stored file from this.
    EXPECT_EQ(QFileInfo(manager.lastCollectionFile()).absoluteFilePath(),
              QFileInfo(data.filePath(files[0])).absoluteFilePath());
    const hdf::HDFFile file =
        hdf::HDFFile::open_file_read_only(data.filePath(files[0]).toStdString());
    EXPECT_EQ(file.number_of_samples(), std::optional<std::int64_t>(1024));
    EXPECT_EQ(file.mileage(), std::optional<double>(12345.6));
    EXPECT_EQ(file.load_level(), std::optional<double>(75.0));
    EXPECT_EQ(file.train_type(), std::optional<QString>(QStringLiteral("ТЭ10")));
    EXPECT_EQ(file.technical_condition(), std::optional<QString>(QStringLiteral("Норма")));
}

// The operator hears "saved" without waiting for the catalogue; the file's
// record follows from the catalogue's own thread.
TEST_F(CollectData, TheCollectionIsReportedBeforeItsFileIsCatalogued) {
    // The catalogue service gets the temporary root, reads the data path from the config on each
    // call, and uses default analysis settings.
    set_boards(start_board(0), std::nullopt, 10);
    store::CatalogService service(
        root, [] { return config::config_file().data_path(); },
        [] { return analysis::Settings{}; });
    ConnectionManager manager(QCoreApplication::instance());
    manager.set_catalog(&service);
    QSignalSpy catalogued(&service, &store::CatalogService::file_catalogued_signal);
    std::optional<bool> recorded_when_reported;
    // This receiver runs when the completion is emitted and records whether the catalogue already
    // holds the new file at that moment.
    QObject::connect(&manager, &ConnectionManager::collectionComplete, [&](bool error) {
        // ASSERT_FALSE inside the lambda only returns from the lambda; the outer test still checks
        // the recorded flag.
        ASSERT_FALSE(error);
        recorded_when_reported =
            store::open_catalog(root)->find(manager.lastCollectionFile()).has_value();
    });
    ManagerRecorder recorder(manager);
    manager.connect_tavro();
    ASSERT_EQ(recorder.texts().last(), "connectionComplete()");

    collect(manager, QStringLiteral("100"), QStringLiteral("75"));
    // Waits up to 60 s for the service's signal, whose first argument is the catalogued path.
    ASSERT_TRUE(catalogued.wait(60000));
    // false shows the file was not yet catalogued when completion was reported; an empty optional
    // would mean the receiver never ran.
    EXPECT_EQ(recorded_when_reported, std::optional(false));
    const std::optional<catalog::FileRecord> record =
        store::open_catalog(root)->find(catalogued.at(0).at(0).toString());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->path, manager.lastCollectionFile());
    EXPECT_TRUE(record->readable);
    // damaged holds an optional text, which is printed if the check fails.
    EXPECT_FALSE(record->damaged) << record->damaged->toStdString();
    EXPECT_EQ(record->mileage, std::optional(100.0));
    EXPECT_EQ(record->channels.size(), 8u);
}

}  // namespace
}  // namespace vorna::managers::test

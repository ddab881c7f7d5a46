/*
 * Exercises SettingsManager over settings objects created in a temporary root, reading config.toml
 * back as text to see what was stored. The Settings fixture builds the map that changeSettings
 * takes from what allSettings returns, so a test changes one entry and resends the rest unchanged.
 * set_external_drive writes a drive straight into ConfigFile, bypassing the manager's drive index.
 * Drive indices depend on call order: allSettings counts from zero and changeSettings from one,
 * both against the list driveList last returned. Presets change in memory until savePresets, and
 * loadPresets drops unsaved edits.
 */
#include "fixture.h"

#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>
#include <vorna/qmlmanagers/drivelist.h>
#include <vorna/qmlmanagers/settingsmanager.h>

#include <QCoreApplication>
#include <QDir>

#include <filesystem>
#include <ostream>

inline void PrintTo(const QVariant& value, std::ostream* out) {
    *out << value.toString().toStdString() << " (" << value.typeName() << ")";
}

namespace vorna::managers {
namespace {

using vorna::testing::read_text;

// Set as the external drive without being mounted, so the tests expect it to be appended after the
// mounted drives.
const QString UNPLUGGED = QStringLiteral("/media/unplugged-drive");

class Settings : public vorna::testing::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        // The manager member is built with the fixture, before this call creates the settings
        // objects it reads.
        config::create_settings_objects(root);
    }

    std::string config_text() const { return read_text(root / "config.toml"); }

    // The map changeSettings takes, holding what allSettings gives now.
    QVariantMap change_map(const QVariant& drive_index) const {
        // Key names differ between the two maps (masterId/masterID, enabledSides/enabledList,
        // ips/ipList and so on). allSettings carries no tachometer preset, so that entry comes
        // from the property.
        const QVariantMap all = manager.allSettings();
        return {
            {QStringLiteral("savePath"), all.value(QStringLiteral("savePath"))},
            {QStringLiteral("driveIndex"), drive_index},
            {QStringLiteral("sampleSize"), all.value(QStringLiteral("sampleSize"))},
            {QStringLiteral("masterID"), all.value(QStringLiteral("masterId"))},
            {QStringLiteral("tachometerPreset"), manager.tachometerPreset()},
            {QStringLiteral("enabledList"), all.value(QStringLiteral("enabledSides"))},
            {QStringLiteral("ipList"), all.value(QStringLiteral("ips"))},
            {QStringLiteral("portList"), all.value(QStringLiteral("ports"))},
            {QStringLiteral("coefficientsList"), all.value(QStringLiteral("coefficients"))},
        };
    }

    // An external drive set by hand (or by an earlier session).
    static void set_external_drive(const QString& drive) {
        // Uses the ConfigFile key externalDrive, which takes a path rather than an index, so the
        // drive is set without any drive list. The sampleSize of 16 here is the value later tests
        // check has stayed put.
        config::ConfigFile& settings = config::config_file();
        const QVariantList coefficients(8, 707.0);
        settings.set_config_parameters({
            {QStringLiteral("savePath"), settings.save_path()},
            {QStringLiteral("externalDrive"), drive},
            {QStringLiteral("sampleSize"), 16},
            {QStringLiteral("masterID"), 0},
            {QStringLiteral("tachometerPreset"), 0},
            {QStringLiteral("enabledList"), QVariantList{true, true}},
            {QStringLiteral("ipList"), QVariantList{"192.168.101.1", "192.168.101.2"}},
            {QStringLiteral("portList"), QVariantList{2125, 2125}},
            {QStringLiteral("coefficientsList"), QVariantList{coefficients, coefficients}},
        });
    }

    SettingsManager manager{QCoreApplication::instance()};
};

TEST_F(Settings, DriveIndexCountsFromZeroInAllSettingsAndFromOneInChangeSettings) {
    set_external_drive(UNPLUGGED);
    // The numbering refers to the list the UI was last offered: none yet.
    EXPECT_EQ(manager.allSettings().value("driveIndex"), QVariant(-1));
    EXPECT_EQ(manager.driveName(), QVariant(UNPLUGGED));
    EXPECT_FALSE(manager.driveValid());

    // A configured drive that is not plugged in stays selectable, at the end.
    QVariantList drives = manager.driveList();
    QVariantList expected;
    for (const QString& drive : mounted_drives()) {
        expected.append(drive);
    }
    expected.append(UNPLUGGED);
    ASSERT_EQ(drives, expected);
    const int last = static_cast<int>(drives.size()) - 1;
    // With the list offered, the unplugged drive is found at its zero-based position, which is the
    // last one.
    EXPECT_EQ(manager.allSettings().value("driveIndex"), QVariant(last));

    // Index 0 in changeSettings means no drive: the name becomes a null QVariant, config.toml
    // stores the string null, and allSettings falls back to -1.
    manager.changeSettings(change_map(0));
    EXPECT_EQ(manager.driveName(), QVariant());
    EXPECT_TRUE(manager.driveValid());
    EXPECT_NE(config_text().find("external_drive = \"null\""), std::string::npos);
    EXPECT_EQ(manager.allSettings().value("driveIndex"), QVariant(-1));

    // The list stays as offered until the UI reads it again.
    manager.changeSettings(change_map(last + 1));
    EXPECT_EQ(manager.driveName(), QVariant(UNPLUGGED));
    manager.changeSettings(change_map(1));
    EXPECT_EQ(manager.driveName(), drives.first());
    // Index 1 chose drives.first(), which allSettings reports as 0.
    EXPECT_EQ(manager.allSettings().value("driveIndex"), QVariant(0));

    // Reading the list again drops an unplugged drive that is no longer set.
    if (drives.first() != UNPLUGGED) {
        EXPECT_FALSE(manager.driveList().contains(UNPLUGGED));
    }
}

TEST_F(Settings, AnIndexOutsideTheDriveListStoresNothing) {
    set_external_drive(UNPLUGGED);
    const std::string before = config_text();
    // Before any driveList read even 1 names no drive.
    manager.changeSettings(change_map(1));
    EXPECT_EQ(config_text(), before);

    // Valid indices now run from 0 to size; each probe below is either outside that range or not
    // an integer.
    const int size = static_cast<int>(manager.driveList().size());
    for (const QVariant& index :
         {QVariant(-1), QVariant(size + 1), QVariant(1.5), QVariant("x"), QVariant()}) {
        QVariantMap map = change_map(index);
        map[QStringLiteral("sampleSize")] = 12;  // would show if anything were stored
        manager.changeSettings(map);
        EXPECT_EQ(config_text(), before) << index.toString().toStdString();
        // Still the 16 that set_external_drive stored, so the 12 in the map never landed.
        EXPECT_EQ(manager.numberOfSamples(), 16);
    }
}

TEST_F(Settings, ChangeSettingsStoresUnderTheUiKeysAndThePropertiesReadThemBack) {
    manager.driveList();
    const QString save_path = QString::fromStdString((home / "elsewhere").string());
    QVariantMap map = change_map(0);
    map[QStringLiteral("savePath")] = save_path;
    // Sent as a double; the property and allSettings give the integer 12 back.
    map[QStringLiteral("sampleSize")] = 12.0;
    map[QStringLiteral("masterID")] = 1;
    map[QStringLiteral("tachometerPreset")] = 2;
    map[QStringLiteral("enabledList")] = QVariantList{true, false};
    map[QStringLiteral("ipList")] = QVariantList{"10.0.0.1", "10.0.0.2"};
    map[QStringLiteral("portList")] = QVariantList{2200, 2201};
    const QVariantList a{1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.5};
    const QVariantList b(8, 700.0);
    map[QStringLiteral("coefficientsList")] = QVariantList{a, b};
    manager.changeSettings(map);

    EXPECT_EQ(manager.savePath(), save_path);
    EXPECT_EQ(manager.numberOfSamples(), 12);
    EXPECT_EQ(manager.masterId(), 1);
    EXPECT_EQ(manager.tachometerPreset(), 2);
    EXPECT_EQ(manager.enabledSides(), (QVariantList{true, false}));
    EXPECT_EQ(manager.ips(), (QVariantList{"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(manager.ports(), (QVariantList{2200, 2201}));
    EXPECT_EQ(manager.coefficients(), (QVariantList{a, b}));

    const QVariantMap all = manager.allSettings();
    // QVariantMap is a QMap, so the keys come back sorted; neither tachometerPreset nor the
    // external drive path is among them.
    EXPECT_EQ(all.keys(), (QStringList{"coefficients", "driveIndex", "enabledSides", "ips",
                                       "masterId", "ports", "sampleSize", "savePath"}));
    EXPECT_EQ(all.value("sampleSize"), QVariant(12));
    EXPECT_EQ(all.value("masterId"), QVariant(1));
    EXPECT_EQ(all.value("ports"), (QVariantList{2200, 2201}));
    EXPECT_EQ(all.value("coefficients"), (QVariantList{a, b}));

    // A value the settings cannot take is refused whole, without escaping to the UI.
    const std::string before = config_text();
    map[QStringLiteral("sampleSize")] = QStringLiteral("много");
    // masterID changes too, so a partial store would show up as masterId 0.
    map[QStringLiteral("masterID")] = 0;
    manager.changeSettings(map);
    EXPECT_EQ(config_text(), before);
    EXPECT_EQ(manager.masterId(), 1);
}

TEST_F(Settings, SavePathAndDriveValidityNeedAWritableDirectory) {
    EXPECT_TRUE(manager.savePathValid());  // the default folder and its "Данные" exist
    EXPECT_TRUE(manager.driveValid());     // no drive set

    manager.driveList();
    QVariantMap map = change_map(0);
    map[QStringLiteral("savePath")] = QString::fromStdString(home.string());  // no "Данные"
    manager.changeSettings(map);
    EXPECT_FALSE(manager.savePathValid());
    // Validity is checked when asked: creating the folder is enough, with no new changeSettings
    // call needed.
    std::filesystem::create_directories(home / "Данные");
    EXPECT_TRUE(manager.savePathValid());

    // Any writable directory counts as a drive; a missing one does not.
    set_external_drive(QString::fromStdString(home.string()));
    EXPECT_TRUE(manager.driveValid());
    set_external_drive(QString::fromStdString((home / "Данные" / "missing").string()));
    EXPECT_FALSE(manager.driveValid());
}

TEST_F(Settings, ResetMakesTheDefaultsLiveAtOnce) {
    const QVariantMap defaults = manager.allSettings();
    const QVariantMap repeated_defaults = manager.repeatedSettings();
    const std::string default_text = config_text();

    set_external_drive(UNPLUGGED);
    // An index of size, counted from one, selects the last entry, which is the unplugged drive.
    QVariantMap map = change_map(static_cast<int>(manager.driveList().size()));
    map[QStringLiteral("sampleSize")] = 20;
    map[QStringLiteral("ipList")] = QVariantList{"10.1.1.1", "10.1.1.2"};
    manager.changeSettings(map);
    manager.changeRepeatedSettings(
        {{"repeated", true}, {"time", 5}, {"number", 3}, {"infinite", true}});
    ASSERT_NE(manager.allSettings(), defaults);
    const QString data_folder = manager.savePath() + QStringLiteral("/Данные");
    // The default data folder is removed so that the reset has to create it again.
    ASSERT_TRUE(QDir(data_folder).removeRecursively());

    manager.resetSettings();
    EXPECT_EQ(manager.allSettings(), defaults);
    EXPECT_EQ(manager.repeatedSettings(), repeated_defaults);
    EXPECT_EQ(manager.driveName(), QVariant());
    // The file must match the one written at start-up byte for byte, not just hold equal values.
    EXPECT_EQ(config_text(), default_text);
    EXPECT_TRUE(manager.savePathValid());  // the default folders are made again
}

TEST_F(Settings, RepeatedSettingsRoundTripAndABadMapChangesNothing) {
    EXPECT_EQ(
        manager.repeatedSettings(),
        (QVariantMap{{"repeated", false}, {"time", 60}, {"number", 10}, {"infinite", false}}));
    manager.changeRepeatedSettings(
        {{"repeated", true}, {"time", 30.0}, {"number", QStringLiteral("5")}, {"infinite", true}});
    const QVariantMap changed{{"repeated", true}, {"time", 30}, {"number", 5}, {"infinite", true}};
    EXPECT_EQ(manager.repeatedSettings(), changed);

    const std::string before = config_text();
    manager.changeRepeatedSettings({{"repeated", false}, {"time", 1}});  // incomplete
    // The missing number and infinite keys make the whole map refused, including the valid
    // repeated and time entries.
    EXPECT_EQ(manager.repeatedSettings(), changed);
    EXPECT_EQ(config_text(), before);
}

TEST_F(Settings, NumberOfSamplesSecondsKeepsTwoDecimalsForEveryPower) {
    // The comparison is on exact doubles, so the seconds must come back rounded to two decimals.
    // The rounding is of the full value: 19.88 doubled would be 39.76, yet a power of 20 gives
    // 39.77.
    const std::pair<int, double> cases[] = {
        {10, 0.04}, {15, 1.24}, {16, 2.49}, {18, 9.94}, {19, 19.88}, {20, 39.77}, {21, 79.54},
    };
    manager.driveList();
    for (const auto& [power, seconds] : cases) {
        QVariantMap map = change_map(0);
        map[QStringLiteral("sampleSize")] = power;
        manager.changeSettings(map);
        EXPECT_EQ(manager.numberOfSamplesSeconds(), seconds) << power;
    }
}

TEST_F(Settings, EnabledTachometersFollowTheActivePreset) {
    // The default preset enables the first and third of four tachometers.
    EXPECT_EQ(manager.enabledTachometers(), (QVariantList{true, false, true, false}));
    manager.driveList();
    QVariantMap map = change_map(0);
    map[QStringLiteral("tachometerPreset")] = 7;  // names no preset
    manager.changeSettings(map);
    EXPECT_EQ(manager.enabledTachometers(), (QVariantList{false, false, false, false}));
}

// Four tachometers on side 1, sensors 0 to 3, with the odd-numbered ones enabled; the map has the
// shape that getPreset returns.
QVariantMap preset_map(const QString& name) {
    QVariantList tachometers;
    for (int i = 0; i < 4; ++i) {
        tachometers.append(QVariantMap{{"enabled", i % 2 == 1}, {"side", 1}, {"sensor", i}});
    }
    return {{"name", name}, {"tachometers", tachometers}};
}

TEST_F(Settings, PresetChangesStayInMemoryUntilSavedAndAReloadDiscardsThem) {
    const std::filesystem::path file = root / "tachometers.toml";
    const std::string original = read_text(file);
    const QVariantList base{QStringLiteral("Базовый пресет")};

    manager.createPreset(preset_map(QStringLiteral("Второй")));
    EXPECT_EQ(manager.presetNames(), base + QVariantList{QStringLiteral("Второй")});
    EXPECT_EQ(manager.getPreset(1), preset_map(QStringLiteral("Второй")));
    // createPreset only changes memory; tachometers.toml is untouched until savePresets.
    EXPECT_EQ(read_text(file), original);
    // Reloading discards the unsaved preset.
    manager.loadPresets();
    EXPECT_EQ(manager.presetNames(), base);

    manager.createPreset(preset_map(QStringLiteral("Второй")));
    manager.editPreset(1, preset_map(QStringLiteral("Третий")));
    manager.savePresets();
    EXPECT_NE(read_text(file).find("Третий"), std::string::npos);
    // Deleted only in memory: the next load restores the base preset from the file, alongside the
    // saved one.
    manager.deletePreset(0);
    EXPECT_EQ(manager.presetNames(), QVariantList{QStringLiteral("Третий")});
    manager.loadPresets();
    EXPECT_EQ(manager.presetNames(), base + QVariantList{QStringLiteral("Третий")});
}

TEST_F(Settings, PresetOperationsRefuseWhatNamesNoPreset) {
    // Out-of-range indices give a placeholder map named Нет instead of failing.
    EXPECT_EQ(manager.getPreset(-1).value("name"), QVariant(QStringLiteral("Нет")));
    EXPECT_EQ(manager.getPreset(1).value("name"), QVariant(QStringLiteral("Нет")));
    const QVariantMap first = manager.getPreset(0);

    manager.editPreset(1, preset_map(QStringLiteral("Лишний")));
    manager.deletePreset(-1);
    manager.deletePreset(1);
    // A map the UI got wrong is refused instead of reaching the event loop as an exception.
    manager.createPreset({{"name", QStringLiteral("Без тахометров")},
                          {"tachometers", QVariantList{QVariantMap{{"enabled", true}}}}});
    manager.editPreset(0, {{"tachometers", QVariantList{}}});

    EXPECT_EQ(manager.presetNames(), QVariantList{QStringLiteral("Базовый пресет")});
    EXPECT_EQ(manager.getPreset(0), first);
}

}  // namespace
}  // namespace vorna::managers

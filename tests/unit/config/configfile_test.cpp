/*
 * Tests for ConfigFile, which keeps the acquisition settings in config.toml under the root. These
 * cover the save folders, external drive, sample size power, board addresses, ports, coefficients,
 * notifications and repeated collection. On first start it writes a default file and creates the
 * save folders under HOME. set_config_parameters and set_repeated_parameters take maps with
 * camel-case keys and convert numeric strings and doubles to numbers. Either throws
 * invalid_argument without writing anything when a value does not convert; otherwise it rewrites
 * only the values that changed. A missing or wrong key reads as its default with one warning.
 */
#include "vorna/config/configfile.h"
#include "fixture.h"

#include <QDir>

namespace vorna::config {
namespace {

using vorna::testing::read_text;
using vorna::testing::write_text;

class ConfigFileTest : public vorna::testing::TempRootTest {
protected:
    std::filesystem::path config_path() const { return root / "config.toml"; }

    // The text is written first so the constructor reads it instead of writing defaults.
    ConfigFile with_text(const std::string& text) {
        write_text(config_path(), text);
        return ConfigFile(root);
    }

    // A complete map in the form set_config_parameters expects, for two boards with eight
    // coefficients each. The invalid QVariant for externalDrive means no drive.
    static QVariantMap settings_map() {
        const QVariantList coefficients(8, 707.0);
        return {{"savePath", "/data/Ворна"},
                {"externalDrive", QVariant()},
                {"sampleSize", 16.0},
                {"masterID", 0},
                {"tachometerPreset", 0},
                {"enabledList", QVariantList{true, true}},
                {"ipList", QVariantList{"10.0.0.1", "10.0.0.2"}},
                {"portList", QVariantList{2125, 2125}},
                {"coefficientsList", QVariantList{coefficients, coefficients}}};
    }
};

TEST_F(ConfigFileTest, FirstStartWritesDefaultsAndCreatesSaveFolders) {
    ConfigFile config(root);

    std::string expected =
        read_text(std::filesystem::path(VORNA_TEST_DATA) / "config.expected.toml");
    // The expected file holds a six-character @HOME@ marker, replaced here with the test's HOME so
    // the default save path matches.
    expected.replace(expected.find("@HOME@"), 6, home.string());
    EXPECT_EQ(read_text(config_path()), expected);

    // The default save folder lies under HOME's Documents folder and has data and report
    // subfolders.
    const auto save = home / "Documents" / "Ворна";
    EXPECT_TRUE(std::filesystem::is_directory(save / "Данные"));
    EXPECT_TRUE(std::filesystem::is_directory(save / "Отчеты"));
    EXPECT_EQ(config.save_path().toStdString(), save.string());
    EXPECT_EQ(config.data_path().toStdString(), (save / "Данные").string());
    EXPECT_EQ(config.reports_path().toStdString(), (save / "Отчеты").string());

    EXPECT_EQ(config.external_drive(), std::nullopt);
    EXPECT_EQ(config.number_of_samples_power(), 16);
    EXPECT_EQ(config.enabled_sides(), (QList<bool>{true, true}));
    EXPECT_EQ(config.ips(), (QStringList{"192.168.101.1", "192.168.101.2"}));
    EXPECT_EQ(config.ports(), (QList<int>{2125, 2125}));
    EXPECT_EQ(config.coefficients(1), QList<double>(8, 707.0));
    EXPECT_EQ(config.notifications_type(), ConfigFile::NotificationType::DISABLED);
    EXPECT_EQ(config.ntfy_host(), "127.0.0.1");
    EXPECT_EQ(config.ntfy_topic(), "kortal");
    EXPECT_FALSE(config.is_collection_repeated());
    EXPECT_EQ(config.repeated_collection_time(), 60);
    EXPECT_EQ(config.repeated_collection_number(), 10);
    EXPECT_FALSE(config.repeated_collection_infinite());
}

TEST_F(ConfigFileTest, SavingAHandEditedFileRewritesOnlyChangedValues) {
    ConfigFile config =
        with_text(read_text(std::filesystem::path(VORNA_TEST_DATA) / "config.hand-edited.toml"));
    // The hand edit lacks tachometer_preset: it reads as the default until set.
    EXPECT_EQ(config.tachometer_preset(), 0);
    EXPECT_EQ(config.notifications_type(), ConfigFile::NotificationType::NTFY);
    EXPECT_EQ(config.coefficients(1), QList<double>(8, 707.0));

    QVariantMap map = settings_map();
    map["externalDrive"] = "/media/usb";
    map["sampleSize"] = 18.0;
    map["masterID"] = 1.7;  // truncated toward zero
    // Numeric strings are accepted: "2" becomes preset 2, and "2126" below becomes port 2126.
    map["tachometerPreset"] = "2";
    map["enabledList"] = QVariantList{true, true};
    map["portList"] = QVariantList{2125, "2126"};
    QVariantList side_b(8, 707);
    side_b[0] = 1.5;
    // Side B's coefficients mix ints, doubles and a numeric string.
    side_b[7] = "0.1";
    map["coefficientsList"] = QVariantList{QVariantList(8, 707.0), side_b};
    config.set_config_parameters(map);
    // The time "120" is converted from text, and the number 5.9 is truncated to 5.
    config.set_repeated_parameters(
        {{"repeated", true}, {"time", "120"}, {"number", 5.9}, {"infinite", false}});

    // Matching the saved fixture checks that only changed values were rewritten and the rest of
    // the hand-edited text was kept.
    EXPECT_EQ(read_text(config_path()),
              read_text(std::filesystem::path(VORNA_TEST_DATA) / "config.hand-edited.saved.toml"));
    EXPECT_EQ(config.master_id(), 1);
    EXPECT_EQ(config.tachometer_preset(), 2);
    EXPECT_EQ(config.external_drive(), QString("/media/usb"));
    EXPECT_EQ(config.repeated_collection_number(), 5);

    // What was saved is what a fresh start reads.
    ConfigFile reread(root);
    EXPECT_EQ(reread.all_coefficients(), config.all_coefficients());
    EXPECT_EQ(reread.ports(), (QList<int>{2125, 2126}));
}

TEST_F(ConfigFileTest, ExternalDriveAndNotificationTypeTexts) {
    const struct {
        const char* drive;
        std::optional<QString> expected;
    } drives[] = {
        {"null", std::nullopt}, {"Null", "Null"}, {"NULL", "NULL"}, {"/media/usb", "/media/usb"}};
    // Only the exact lower-case null means no drive; any other spelling is taken as a path.
    for (const auto& c : drives) {
        ConfigFile config =
            with_text(std::string("[GLOBAL]\nexternal_drive = \"") + c.drive + "\"\n");
        EXPECT_EQ(config.external_drive(), c.expected) << c.drive;
    }

    // The type is matched regardless of case but is not trimmed, so a trailing space, an empty
    // text or any other word disables notifications.
    const struct {
        const char* type;
        ConfigFile::NotificationType expected;
    } types[] = {{"ntfy", ConfigFile::NotificationType::NTFY},
                 {"NTFY", ConfigFile::NotificationType::NTFY},
                 {"Ntfy", ConfigFile::NotificationType::NTFY},
                 {"ntfy ", ConfigFile::NotificationType::DISABLED},
                 {"disabled", ConfigFile::NotificationType::DISABLED},
                 {"", ConfigFile::NotificationType::DISABLED}};
    for (const auto& c : types) {
        ConfigFile config = with_text(std::string("[NOTIFICATIONS]\ntype = \"") + c.type + "\"\n");
        EXPECT_EQ(config.notifications_type(), c.expected) << '"' << c.type << '"';
    }
}

TEST_F(ConfigFileTest, StoresNoDriveAsNullAndConvertsNumbers) {
    ConfigFile config(root);
    config.set_config_parameters(settings_map());
    const std::string text = read_text(config_path());
    // No drive is stored as the text null, and the double 16.0 is written as the integer 16.
    EXPECT_NE(text.find("external_drive = \"null\""), std::string::npos);
    EXPECT_NE(text.find("number_of_samples_power = 16\n"), std::string::npos);
    EXPECT_EQ(config.external_drive(), std::nullopt);
}

TEST_F(ConfigFileTest, AValueThatCannotBeConvertedChangesNothing) {
    ConfigFile config(root);
    const std::string before = read_text(config_path());
    // Each value fails conversion: a decimal comma, an empty text, one port for two boards, a
    // non-boolean text, and a board with seven coefficients.
    for (const auto& [key, value] : std::initializer_list<std::pair<QString, QVariant>>{
             {"sampleSize", "1,5"},
             {"masterID", ""},
             {"portList", QVariantList{2125}},
             {"enabledList", QVariantList{"yes", true}},
             {"coefficientsList", QVariantList{QVariantList(8, 1.0), QVariantList(7, 1.0)}}}) {
        QVariantMap map = settings_map();
        map[key] = value;
        EXPECT_THROW(config.set_config_parameters(map), std::invalid_argument) << key.toStdString();
    }
    QVariantMap incomplete = settings_map();
    incomplete.remove("ipList");
    EXPECT_THROW(config.set_config_parameters(incomplete), std::invalid_argument);
    EXPECT_THROW(config.set_repeated_parameters(
                     {{"repeated", true}, {"time", "x"}, {"number", 1}, {"infinite", false}}),
                 std::invalid_argument);
    // None of the refused calls wrote to the file or changed the save path.
    EXPECT_EQ(read_text(config_path()), before);
    EXPECT_EQ(config.save_path(), ConfigFile::default_save_path());
}

TEST_F(ConfigFileTest, MissingKeysGiveDefaultsAndOneWarningEach) {
    // master_id holds text, and the single board lists only two coefficients and no port.
    ConfigFile config =
        with_text("[GLOBAL]\nmaster_id = \"one\"\n\n[[BOARDS]]\ncoefficients = [1, 2.5]\n");
    // Reading three times checks that each bad or missing key is warned about once, not on every
    // read.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(config.master_id(), 0);
        EXPECT_EQ(config.number_of_samples_power(), 16);
        EXPECT_EQ(config.ports(), (QList<int>{2125, 2125}));
    }
    // Missing coefficients are filled with 707, and the absent second board gets all defaults.
    EXPECT_EQ(config.coefficients(0), (QList<double>{1.0, 2.5, 707, 707, 707, 707, 707, 707}));
    EXPECT_EQ(config.coefficients(1), QList<double>(8, 707.0));
    EXPECT_EQ(config.ips(), (QStringList{"192.168.101.1", "192.168.101.2"}));

    const std::string log = log_text();
    EXPECT_EQ(vorna::testing::count(log, "GLOBAL.master_id "), 1u) << log;
    EXPECT_EQ(vorna::testing::count(log, "GLOBAL.number_of_samples_power "), 1u) << log;
    // Every log line is a warning, so nothing else was logged.
    EXPECT_EQ(vorna::testing::count(log, "(WARNING)"), vorna::testing::count(log, "\n")) << log;
}

// 2^32 + 2125 must not come out as the default port of another board.
TEST_F(ConfigFileTest, PortsBeyondTheIntegerRangeStayOutOfRange) {
    const ConfigFile config =
        with_text("[[BOARDS]]\nport = 4294969421\n\n[[BOARDS]]\nport = -4294967296\n");
    const QList<int> ports = config.ports();
    ASSERT_EQ(ports.size(), 2);
    // The second port is minus 2^32, which would become 0 if truncated to 32 bits; it must stay
    // below 1.
    EXPECT_GT(ports[0], 65535);
    EXPECT_LT(ports[1], 1);
}

TEST_F(ConfigFileTest, ResetMakesDefaultsLive) {
    ConfigFile config =
        with_text(read_text(std::filesystem::path(VORNA_TEST_DATA) / "config.hand-edited.toml"));
    // Resetting writes the defaults to disk and replaces the values in memory, so the getters and
    // a new reader agree.
    config.reset_to_defaults();
    EXPECT_EQ(config.ips(), (QStringList{"192.168.101.1", "192.168.101.2"}));
    EXPECT_EQ(config.notifications_type(), ConfigFile::NotificationType::DISABLED);
    EXPECT_EQ(ConfigFile(root).save_path(), ConfigFile::default_save_path());
}

}  // namespace
}  // namespace vorna::config

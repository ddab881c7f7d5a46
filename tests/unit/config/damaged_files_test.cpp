#include "fixture.h"
#include "vorna/config/analysisfile.h"
#include "vorna/config/configfile.h"
#include "vorna/config/historyfile.h"
#include "vorna/config/instances.h"
#include "vorna/config/locomotivesfile.h"
#include "vorna/config/tachometerspresetsfile.h"

namespace vorna::config {
namespace {

using vorna::testing::read_text;
using vorna::testing::write_text;

class DamagedFilesTest : public vorna::testing::TempRootTest {};

// A file that cannot be parsed is kept aside, logged with its line, and the
// defaults take its place so that the application starts.
TEST_F(DamagedFilesTest, EachDamagedFileIsMovedAsideAndDefaultsUsed) {
    const std::string damaged = "[GLOBAL]\nmaster_id = = 1\n";
    for (const char* name :
         {"config.toml", "tachometers.toml", "history.toml", "locomotives.toml", "analysis.toml"}) {
        write_text(root / name, damaged);
    }
    write_text(root / "report.toml", "[[[\n");

    create_settings_objects(root);

    EXPECT_EQ(config_file().master_id(), 0);
    EXPECT_EQ(tachometer_presets_file().preset_names(), QStringList{"Базовый пресет"});
    EXPECT_TRUE(history_file().get_list("x").isEmpty());
    EXPECT_EQ(std::filesystem::file_size(root / "locomotives.toml"), 0u);
    EXPECT_EQ(analysis_file().settings(), AnalysisFile::default_settings());
    EXPECT_EQ(read_text(root / "report.toml"), "[[[\n");  // never written by the system

    const std::string log = log_text();
    for (const char* name :
         {"config.toml", "tachometers.toml", "history.toml", "locomotives.toml", "analysis.toml"}) {
        int aside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(root)) {
            const std::string file = entry.path().filename().string();
            if (file.rfind(std::string(name) + ".damaged-", 0) == 0) {
                ++aside;
                EXPECT_EQ(read_text(entry.path()), damaged);
            }
        }
        EXPECT_EQ(aside, 1) << name;
        EXPECT_NE(log.find(std::string("(ERROR) Ошибка чтения файла ") + name), std::string::npos)
            << log;
    }
    // The parse error shows the line with its number.
    EXPECT_NE(log.find(" 2 | master_id = = 1"), std::string::npos) << log;
}

TEST_F(DamagedFilesTest, UnreadableFileIsTreatedAsDamaged) {
    if (geteuid() == 0) {
        // root reads any file; simulate with a directory of that name instead.
        std::filesystem::create_directory(root / "config.toml");
    } else {
        write_text(root / "config.toml", "[GLOBAL]\n");
        std::filesystem::permissions(root / "config.toml", std::filesystem::perms::none);
    }
    ConfigFile config(root);
    EXPECT_EQ(config.number_of_samples_power(), 16);
    EXPECT_TRUE(std::filesystem::is_regular_file(root / "config.toml"));
    EXPECT_NE(log_text().find("Ошибка чтения файла config.toml"), std::string::npos);
}

}  // namespace
}  // namespace vorna::config

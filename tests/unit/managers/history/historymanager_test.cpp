/*
 * Tests the per-field input history: values come back newest first, and adding a value that
 * matches an earlier one apart from letter case moves that entry to the front instead of adding
 * another. The list outlives the manager once the settings objects are recreated. Merely asking
 * for a field never typed writes an empty list for it into history.toml.
 */
#include "fixture.h"

#include <vorna/config/instances.h>
#include <vorna/qmlmanagers/historymanager.h>

#include <QVariantList>

namespace vorna::managers {
namespace {

using vorna::testing::read_text;

class History : public vorna::testing::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        // Creates the settings under the temporary root, so history.toml is written inside it.
        config::create_settings_objects(root);
    }
    std::string history_text() const { return read_text(root / "history.toml"); }

    HistoryManager manager;
};

TEST_F(History, ListsTheMostRecentValueFirstAndKeepsItAcrossARestart) {
    for (const char* value : {"ТЭ10", "2ТЭ116", "ЧМЭ3"}) {
        manager.addValue(QStringLiteral("train_type"), QString::fromUtf8(value));
    }
    const QVariantList newest_first{QStringLiteral("ЧМЭ3"), QStringLiteral("2ТЭ116"),
                                    QStringLiteral("ТЭ10")};
    EXPECT_EQ(manager.getList(QStringLiteral("train_type")), newest_first);
    EXPECT_EQ(manager.getValue(QStringLiteral("train_type")), QStringLiteral("ЧМЭ3"));

    // Typing an earlier value again makes it the most recent.
    manager.addValue(QStringLiteral("train_type"), QStringLiteral("тэ10"));
    // After adding тэ10 the list still has three entries, with ТЭ10 moved to the front.
    EXPECT_EQ(
        manager.getList(QStringLiteral("train_type")),
        (QVariantList{QStringLiteral("ТЭ10"), QStringLiteral("ЧМЭ3"), QStringLiteral("2ТЭ116")}));

    // Saved as typed: a new start reads the same history.
    config::create_settings_objects(root);
    // A second HistoryManager, built after the settings are recreated from the same root, sees the
    // front entry the first one wrote.
    EXPECT_EQ(HistoryManager().getValue(QStringLiteral("train_type")), QStringLiteral("ТЭ10"));
}

TEST_F(History, AskingForAFieldNeverTypedRegistersItInTheFile) {
    EXPECT_EQ(history_text().find("mileage"), std::string::npos);
    EXPECT_EQ(manager.getValue(QStringLiteral("mileage")), QString());
    EXPECT_NE(history_text().find("mileage = []"), std::string::npos);

    EXPECT_EQ(manager.getList(QStringLiteral("Рабочий режим")), QVariantList());
    // A key holding a space is written quoted, since TOML bare keys cannot contain spaces.
    EXPECT_NE(history_text().find("\"Рабочий режим\" = []"), std::string::npos);
}

}  // namespace
}  // namespace vorna::managers

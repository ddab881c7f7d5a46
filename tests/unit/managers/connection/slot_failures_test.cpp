#include "managertestsupport.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace vorna::managers::test {
namespace {

struct SlotFailureCase {
    const char* slot;
    std::function<void(ConnectionManager&)> call;
    // What the UI sees, the failing step included.
    QStringList expected;
    const char* logged;
};

const QStringList FOUR_ZEROS = {"tachometerUpdate(0,0)", "tachometerUpdate(1,0)",
                                "tachometerUpdate(2,0)", "tachometerUpdate(3,0)"};

// A failure inside the handler reaches the UI as the slot's usual failure
// signals and a log line, and the manager stays usable.
class SlotFailures : public ManagerTest {};

TEST_F(SlotFailures, AFailureThroughTheHandlerEndsTheSlotWithItsFailureSignals) {
    set_boards(start_board(0), std::nullopt);
    const SlotFailureCase cases[] = {
        {"connect_tavro",
         [](ConnectionManager& m) { m.connect_tavro(); },
         {"connectionResult(0,1)", "connectionComplete()"},
         "Ошибка проверки плат"},
        {"collectData",
         [](ConnectionManager& m) {
             m.collectData(QStringLiteral("ТЭ10"), QStringLiteral("1234"), QStringLiteral("1"),
                           QStringLiteral("Холостой"), QStringLiteral("75"),
                           QStringLiteral("Норма"));
         },
         {"connectionResult(0,1)", "collectionError()", "collectionComplete(true)"},
         "Ошибка запуска сбора данных"},
        {"getTachometers", [](ConnectionManager& m) { m.getTachometers(); },
         FOUR_ZEROS + QStringList{"connectionResult(0,1)", "collectionError()"},
         "Ошибка запуска тахометров"},
    };
    for (const SlotFailureCase& c : cases) {
        SCOPED_TRACE(c.slot);
        ConnectionManager manager(QCoreApplication::instance());
        ManagerRecorder recorder(manager);
        // The handler reports the step to the UI synchronously, so what the
        // receiver throws unwinds through the handler's own code into the slot.
        bool armed = false;
        QObject::connect(&manager, &ConnectionManager::connectionResult, &manager, [&armed] {
            if (std::exchange(armed, false)) {
                throw std::runtime_error("receiver failed");
            }
        });
        // The UI checks the boards first: that makes the links the runs use.
        manager.connect_tavro();
        recorder.clear();
        armed = true;

        c.call(manager);
        QCoreApplication::processEvents();

        EXPECT_EQ(recorder.texts(), c.expected);
        EXPECT_NE(log_text().find("(ERROR) " + std::string(c.logged) + "\nreceiver failed\n"),
                  std::string::npos)
            << log_text();

        recorder.clear();
        manager.connect_tavro();
        const QStringList texts = recorder.texts();
        EXPECT_TRUE(texts.contains("testResult(0,1)")) << texts.join(' ').toStdString();
        EXPECT_EQ(texts.last(), "connectionComplete()");
    }
}

}  // namespace
}  // namespace vorna::managers::test

/*
 * Runs connect_tavro against each pairing of simulated boards for sides A and B and compares the
 * full, ordered list of signals emitted with the case's expected list. port_of turns a Board kind
 * into a loopback port, or into no port for a disabled side. set_boards writes those ports into
 * the config after the manager is built, so each case also shows that the check reads the settings
 * at call time. PrintTo and the name generator label each instance by its case name.
 */
#include "managertestsupport.h"

#include <ostream>
#include <string>

namespace vorna::managers::test {
namespace {

// REFUSED is a port with nothing listening; DISABLED gives the side no port at all.
enum class Board { HEALTHY, BUSY_SELF_TEST, REFUSED, DISABLED };

struct SequenceCase {
    const char* name;
    Board a;
    Board b;
    QStringList expected;
};

// Makes gtest print the case name rather than the struct's bytes in failure messages.
void PrintTo(const SequenceCase& c, std::ostream* out) {
    *out << c.name;
}

// The emitted sequence depends on each side's Board kind: in SilentSide every step of side A
// reports -10 and syncResult(0,-10) appears three times, while side B continues as in HealthyPair.
std::vector<SequenceCase> sequence_cases() {
    return {
        {"HealthyPair",
         Board::HEALTHY,
         Board::HEALTHY,
         {
             "connectionResult(0,1)",
             "connectionResult(1,1)",
             "syncResult(0,1)",
             "syncResult(1,1)",
             "configResult(0,1)",
             "configResult(1,1)",
             "sensorListSet(0,[1,1,1,1,1,1,1,1])",
             "errorListSet(0,[1,1,1,1,1,1,1,1,1,1],1)",
             "temperatureSet(0,41.3,1)",
             "batterySet(60,1)",
             "testResult(0,1)",
             "sensorListSet(1,[1,1,-2,1,1,1,1,1])",
             "errorListSet(1,[1,-1,1,1,1,1,1,1,1,1],1)",
             "temperatureSet(1,30,1)",
             "testResult(1,1)",
             "connectionComplete()",
         }},
        // Side A enabled with nothing listening: every step of A fails, B goes on.
        {"SilentSide",
         Board::REFUSED,
         Board::HEALTHY,
         {
             "connectionResult(0,-10)",
             "connectionResult(1,1)",
             "syncResult(0,-10)",
             "syncResult(0,-10)",
             "syncResult(0,-10)",
             "syncResult(1,1)",
             "configResult(0,-10)",
             "configResult(1,1)",
             "batterySet(0,-1)",
             "testResult(0,-10)",
             "sensorListSet(1,[1,1,-2,1,1,1,1,1])",
             "errorListSet(1,[1,-1,1,1,1,1,1,1,1,1],1)",
             "temperatureSet(1,30,1)",
             "testResult(1,1)",
             "connectionComplete()",
         }},
        {"BusyBoard",
         Board::BUSY_SELF_TEST,
         Board::DISABLED,
         {
             "connectionResult(0,1)",
             "syncResult(0,1)",
             "configResult(0,1)",
             "busySet(0,true)",
             "batterySet(0,-1)",
             "testResult(0,-10)",
             "connectionComplete()",
         }},
        {"NoSideEnabled", Board::DISABLED, Board::DISABLED, {"connectionComplete()"}},
    };
}

class ConnectionSequence : public ManagerTest, public ::testing::WithParamInterface<SequenceCase> {
protected:
    std::optional<int> port_of(Board board, int index) {
        switch (board) {
            case Board::HEALTHY:
                return start_board(index, [index](sim::BoardSettings& s) {
                    if (index == 0) {
                        // 41.26F appears in the expected list as temperatureSet(0,41.3,1), shown
                        // with one decimal.
                        s.self_test.temperature = 41.26F;
                    } else {
                        s.self_test.temperature = 30.0F;
                        // Sensor state 2 on index 2 appears as -2 in sensorListSet(1,...), and the
                        // fault at index 1 appears as -1 in errorListSet(1,...).
                        s.self_test.sensor_states[2] = 2;        // connection fault
                        s.self_test.component_faults[1] = true;  // EEPROM
                    }
                });
            case Board::BUSY_SELF_TEST:
                return start_board(index, [](sim::BoardSettings& s) {
                    // Makes the board answer the TEST command with an error; the expected result
                    // is busySet(0,true), a battery value of -1 and testResult(0,-10).
                    s.faults.errors.push_back({sim::CommandKind::TEST, 101, 0});
                });
            case Board::REFUSED:
                return refused_port();
            case Board::DISABLED:
                break;
        }
        // Only DISABLED reaches this line, through the break.
        return std::nullopt;
    }
};

TEST_P(ConnectionSequence, RelaysEveryStepOfTheSidesEnabledAtTheTimeOfTheCall) {
    const SequenceCase& c = GetParam();
    ConnectionManager manager(QCoreApplication::instance());
    ManagerRecorder recorder(manager);
    // The settings are read when the check starts, not when the manager is made.
    const std::optional<int> port_a = port_of(c.a, 0);
    const std::optional<int> port_b = port_of(c.b, 1);
    set_boards(port_a, port_b);
    // enabledSides lists one bool per side, and enabledSidesNumber counts the true ones.
    EXPECT_EQ(manager.enabledSides(), (QVariantList{port_a.has_value(), port_b.has_value()}));
    EXPECT_EQ(manager.enabledSidesNumber(), int(port_a.has_value()) + int(port_b.has_value()));

    manager.connect_tavro();

    EXPECT_EQ(recorder.texts(), c.expected);
}

// Names the instances by case, for example
// Manager/ConnectionSequence.RelaysEveryStepOfTheSidesEnabledAtTheTimeOfTheCall/HealthyPair.
INSTANTIATE_TEST_SUITE_P(Manager, ConnectionSequence, ::testing::ValuesIn(sequence_cases()),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vorna::managers::test

#pragma once

#include "boardscenario.h"
#include "boardsettings.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vorna::sim {

// A command line that cannot be followed; the simulator exits with code 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CommandLine {
    std::vector<std::pair<std::string, int>> boards;  // --board, in order
    std::optional<double> rpm;
    bool fast = false;
    std::optional<std::uint64_t> seed;
    std::optional<std::string> scenario;
    std::optional<double> max_seconds;
    bool verbose = false;
    bool help = false;
};

inline constexpr int DEFAULT_PORT = 2125;

// Parses the arguments after the program name. Throws UsageError, also for a
// --board that is not on the loopback interface.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

std::string usage_text();

// The settings of every board to run: the scenario's, with the addresses and
// options of the command line on top (the command line wins). A board with
// no address gets 127.0.0.1:2125 + its index, so with neither --board nor
// board tables one board runs on 127.0.0.1:2125. Throws UsageError for an
// address that is not loopback.
std::vector<BoardSettings> resolve_boards(const CommandLine& command_line,
                                          const BoardScenario& scenario);

}  // namespace vorna::sim

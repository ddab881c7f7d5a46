/*
 * Turns the simulator's argument list into a CommandLine, then merges it with a loaded
 * BoardScenario into one BoardSettings per board. parse_command_line only checks and stores each
 * option. It leaves numeric options empty when absent, so resolve_boards can tell a given option
 * from a scenario value and let only given ones override. Every kind of invalid input ends in
 * UsageError. Addresses off the loopback interface are refused both when parsed and again after
 * merging.
 */
#include "commandline.h"

#include "simulatedboard.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vorna::sim {
namespace {

// Converts the std::invalid_argument from parse_board_address into a UsageError prefixed with the
// option, then refuses any host that is_loopback_host rejects, so a bad --board is reported before
// any board starts.
std::pair<std::string, int> loopback_address(const std::string& text) {
    std::pair<std::string, int> address;
    try {
        address = parse_board_address(text);
    } catch (const std::invalid_argument& e) {
        throw UsageError(std::string("--board: ") + e.what());
    }
    if (!is_loopback_host(address.first)) {
        throw UsageError("--board " + text +
                         ": refused, simulated boards listen only on 127.0.0.1 or localhost");
    }
    return address;
}

// Accepts only text that std::from_chars consumes completely: "1000" passes, but "1000rpm" fails
// because end stops at the 'r'. The negated comparisons also reject NaN, which compares false with
// both bounds.
double number(const std::string& option, const std::string& text, double min, double max) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !(value >= min) ||
        !(value <= max)) {
        throw UsageError(option + ": \"" + text + "\" is not a number from " + std::to_string(min) +
                         " to " + std::to_string(max));
    }
    return value;
}

}  // namespace

std::string usage_text() {
    return "Usage: vorna-sim [--board HOST:PORT]... [--rpm R] [--fast] [--seed S]\n"
           "                 [--scenario FILE.toml] [--max-seconds S] [--verbose] [--help]\n"
           "\n"
           "Plays acquisition boards over their TCP protocol on the loopback interface\n"
           "until SIGINT or SIGTERM, or for --max-seconds.\n"
           "\n"
           "  --board HOST:PORT   a board on 127.0.0.1 or localhost (port 0: any free port);\n"
           "                      repeat for more boards. The first board carries crankshaft\n"
           "                      markers on channel 1, the second camshaft markers on channel 3.\n"
           "  --rpm R             engine speed of the signals (default 1000)\n"
           "  --fast              send sample streams as fast as the socket takes them\n"
           "                      instead of 26367 samples per second\n"
           "  --seed S            seed of the signals (board i uses S + i)\n"
           "  --scenario FILE     TOML file with per-board values and faults\n"
           "  --max-seconds S     stop by itself after S seconds\n"
           "  --verbose           log every received frame to standard error\n"
           "  --help              this text\n";
}

// Walks the arguments left to right. An option that takes a value consumes the next argument
// through the value lambda, which advances i so the loop skips it. A repeated option overwrites
// its earlier value, except --board, which appends.
CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    CommandLine result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Throws when the option is the last argument, e.g. "--rpm" alone gives "--rpm needs a
        // value".
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size()) {
                throw UsageError(option + " needs a value");
            }
            return arguments[++i];
        };
        if (option == "--board") {
            result.boards.push_back(loopback_address(value()));
        } else if (option == "--rpm") {
            result.rpm = number(option, value(), 1, 100000);
        } else if (option == "--fast") {
            result.fast = true;
        } else if (option == "--seed") {
            // The seed is read as a double and cast, so a fractional seed is truncated. The upper
            // bound of 1e15 keeps the cast within uint64_t.
            result.seed = static_cast<std::uint64_t>(number(option, value(), 0, 1e15));
        } else if (option == "--scenario") {
            result.scenario = value();
        } else if (option == "--max-seconds") {
            result.max_seconds = number(option, value(), 0, 1e9);
        } else if (option == "--verbose") {
            result.verbose = true;
        } else if (option == "--help" || option == "-h") {
            result.help = true;
        } else {
            throw UsageError("unknown argument \"" + option + "\"");
        }
    }
    return result;
}

std::vector<BoardSettings> resolve_boards(const CommandLine& command_line,
                                          const BoardScenario& scenario) {
    // Runs as many boards as the longer of the --board list and the scenario's board tables, and
    // at least one. For example, two --board options with a three-board scenario give three
    // boards, the third keeping its scenario address or getting port 2127.
    const std::size_t count =
        std::max<std::size_t>(1, std::max(command_line.boards.size(), scenario.board_count()));
    std::vector<BoardSettings> boards;
    for (std::size_t i = 0; i < count; ++i) {
        const int index = static_cast<int>(i);
        BoardSettings settings = scenario.board(index);
        if (i < command_line.boards.size()) {
            // The i-th --board replaces the scenario's host and port for board i. Boards beyond
            // the --board list keep a scenario address or get the default port plus their index.
            std::tie(settings.host, settings.port) = command_line.boards[i];
        } else if (!scenario.has_address(index)) {
            settings.port = DEFAULT_PORT + index;
        }
        // Checked again here because a scenario address never passed through loopback_address.
        if (!is_loopback_host(settings.host)) {
            throw UsageError("board " + std::to_string(i + 1) + " address " + settings.host +
                             ": refused, simulated boards listen only on 127.0.0.1 or localhost");
        }
        if (command_line.rpm) {
            settings.signal.rpm = *command_line.rpm;
        }
        if (command_line.seed) {
            // Board i gets seed S + i, so boards started with one --seed still produce different
            // signals.
            settings.signal.seed = *command_line.seed + i;
        }
        // --fast can only switch fast mode on, so a board marked fast in the scenario stays fast
        // without it. Verbose, by contrast, comes from the command line alone.
        settings.fast = settings.fast || command_line.fast;
        settings.verbose = command_line.verbose;
        boards.push_back(std::move(settings));
    }
    return boards;
}

}  // namespace vorna::sim

/*
 * Parses the arguments, loads an optional scenario and resolves one BoardSettings per board. It
 * then starts a SimulatedBoard for each on a shared BoardGroup, blocks until SIGINT, SIGTERM or
 * --max-seconds, and stops every board. Usage and scenario errors exit with code 2 before any
 * socket is opened; a board that fails to start exits with code 1.
 */
#include "sim/boardgroup.h"
#include "sim/boardscenario.h"
#include "sim/commandline.h"
#include "sim/simulatedboard.h"

#include <chrono>
#include <csignal>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace vorna::sim;

// Exit code for argument and scenario errors, distinct from 1 for a board that cannot start.
constexpr int EXIT_USAGE = 2;

// Waits for SIGINT or SIGTERM, or until `max_seconds` have passed.
void wait_for_end(const sigset_t& stop_signals, std::optional<double> max_seconds) {
    // Without max_seconds the deadline is simply now and is never consulted.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(max_seconds.value_or(0));
    while (true) {
        // Without a limit, wake once an hour anyway: the loop stays bounded per pass.
        std::chrono::nanoseconds left = std::chrono::hours(1);
        if (max_seconds) {
            left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return;
            }
        }
        // Splits the remaining nanoseconds into the seconds and sub-second rest that timespec
        // needs, e.g. 2.5 s gives {2, 500000000}.
        timespec timeout{static_cast<std::time_t>(left.count() / 1000000000),
                         static_cast<long>(left.count() % 1000000000)};
        // sigtimedwait returns the signal number on delivery. On a timeout or interruption it
        // returns -1, and the loop recomputes the time left, so an interrupted wait does not end
        // early.
        if (::sigtimedwait(&stop_signals, nullptr, &timeout) > 0) {
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine command_line;
    BoardScenario scenario;
    std::vector<BoardSettings> boards;
    try {
        // argv[0] is the program name and is skipped.
        command_line = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
        if (command_line.help) {
            std::cout << usage_text();
            return 0;
        }
        if (command_line.scenario) {
            scenario = BoardScenario::load(*command_line.scenario);
        }
        boards = resolve_boards(command_line, scenario);
    } catch (const UsageError& e) {
        std::cerr << "vorna-sim: " << e.what() << "\n(see vorna-sim --help)\n";
        return EXIT_USAGE;
    } catch (const ScenarioError& e) {
        std::cerr << "vorna-sim: " << e.what() << "\n";
        return EXIT_USAGE;
    }

    // The boards' threads inherit the mask, so the signals reach only sigtimedwait.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Must stay before the first board->start(); threads created earlier would keep the old mask
    // and could take the signal themselves.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // One group is shared by all boards, and each board registers a wake listener with it when it
    // starts.
    const auto group = std::make_shared<BoardGroup>();
    std::vector<std::unique_ptr<SimulatedBoard>> running;
    for (BoardSettings& settings : boards) {
        auto board = std::make_unique<SimulatedBoard>(std::move(settings), group);
        try {
            board->start();
        } catch (const std::exception& e) {
            std::cerr << "vorna-sim: board " << board->settings().name << ": " << e.what() << "\n";
            return 1;
        }
        // Prints the port actually bound, which differs from the requested one when --board asked
        // for port 0.
        std::cout << "board " << board->settings().name
                  << " listening on 127.0.0.1:" << board->port() << std::endl;
        running.push_back(std::move(board));
    }

    wait_for_end(stop_signals, command_line.max_seconds);
    for (auto& board : running) {
        board->stop();
    }
    return 0;
}

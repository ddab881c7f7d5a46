// vorna-demo-history DATA_FOLDER [--seed S] [--power N] [--locomotives L]
// [--collections C]: a year of stored collections of three locomotives (or of
// a synthetic fleet) for the demo's data table, trends, fleet and analysis
// pages, written as the application's collections write them.
#include "collectionfile.h"
#include "historyplan.h"

#include <QDate>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Arguments that make no run exit with 2; a failure while writing exits with 1.
constexpr int EXIT_USAGE = 2;
// 2^15 samples: 1.24 s, eight revolutions at idle for the order spectrum,
// and about 2 MB a file.
constexpr int DEFAULT_POWER = 15;

constexpr const char* USAGE =
    "usage: vorna-demo-history DATA_FOLDER [--seed S] [--power N] [--locomotives L]\n"
    "                          [--collections C]\n"
    "  writes about a year of collections of three locomotives into DATA_FOLDER\n"
    "  --seed S         the same seed gives the same history for the same day (default 1)\n"
    "  --power N        2^N samples per channel, 10..20 (default 15)\n"
    "  --locomotives L  the demo's three, then a synthetic fleet up to L, 1..1000 (default 3)\n"
    "  --collections C  collections per locomotive, 2..1000 (default 40)\n";

// Defaults: seed 1, 2^15 samples, and the default history shape.
struct Options {
    std::filesystem::path folder;
    std::uint64_t seed = 1;
    int power = DEFAULT_POWER;
    vorna::demo::HistoryShape shape;
};

// Succeeds only when the whole text is a number of T: "12x", "" and, for unsigned types, "-1" all
// give nothing.
template <class T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Nothing for arguments that make no run (the reason is on standard error).
std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    bool have_folder = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // An option given as the last argument has no value and falls through to the
        // unexpected-argument branch, since it starts with "-".
        const bool has_value = i + 1 < argc;
        if (argument == "--seed" && has_value) {
            const auto seed = parse_number<std::uint64_t>(argv[++i]);
            if (!seed) {
                std::cerr << "vorna-demo-history: --seed needs a whole number\n";
                return std::nullopt;
            }
            options.seed = *seed;
        } else if (argument == "--power" && has_value) {
            const auto power = parse_number<int>(argv[++i]);
            if (!power || *power < 10 || *power > 20) {
                std::cerr << "vorna-demo-history: --power needs a whole number from 10 to 20\n";
                return std::nullopt;
            }
            options.power = *power;
        } else if (argument == "--locomotives" && has_value) {
            const auto count = parse_number<int>(argv[++i]);
            if (!count || *count < 1 || *count > 1000) {
                std::cerr << "vorna-demo-history: --locomotives needs a whole number from 1 to "
                             "1000\n";
                return std::nullopt;
            }
            options.shape.locomotives = *count;
        } else if (argument == "--collections" && has_value) {
            const auto count = parse_number<int>(argv[++i]);
            if (!count || *count < 2 || *count > 1000) {
                std::cerr << "vorna-demo-history: --collections needs a whole number from 2 to "
                             "1000\n";
                return std::nullopt;
            }
            options.shape.collections = *count;
        } else if (!argument.starts_with("-") && !have_folder) {
            options.folder = std::filesystem::path(std::string(argument));
            have_folder = true;
        } else {
            std::cerr << "vorna-demo-history: unexpected argument " << argument << '\n';
            return std::nullopt;
        }
    }
    if (!have_folder) {
        std::cerr << "vorna-demo-history: no data folder given\n";
        return std::nullopt;
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    // Help is recognised only as the sole argument; "--help" among other arguments is an
    // unexpected argument and exits with the usage code.
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::cout << USAGE;
        return 0;
    }
    const std::optional<Options> options = parse_options(argc, argv);
    if (!options) {
        std::cerr << USAGE;
        return EXIT_USAGE;
    }
    // Steady clock, so the reported time is unaffected by changes to the system clock.
    const auto start = std::chrono::steady_clock::now();
    int written = 0;
    try {
        std::filesystem::create_directories(options->folder);
        // The history ends yesterday, so that no collection lies in the future.
        const QDate last_day = QDate::currentDate().addDays(-1);
        // The whole plan is built first, then files are written in its order: by locomotive, then
        // time.
        for (const vorna::demo::PlannedCollection& collection :
             vorna::demo::plan_history(options->seed, last_day, options->shape)) {
            vorna::demo::write_collection(options->folder, collection, options->power);
            // Counts only files that were completely written and renamed.
            ++written;
        }
    } catch (const std::exception& e) {
        // The first failure stops the run; files already written stay in the folder.
        std::cerr << "vorna-demo-history: " << e.what() << '\n';
        return 1;
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    // The count and elapsed seconds go to standard output, while all errors go to standard error.
    std::printf("%d files in %.1f s\n", written, seconds.count());
    return 0;
}

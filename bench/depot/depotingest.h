#pragma once

// The depot's ingest of real measurement files against the analysis of the
// same files alone.

#include <vorna/analysis/settings.h>

#include <QString>

#include <filesystem>
#include <functional>
#include <vector>

namespace vorna::bench {

struct IngestFigures {
    int files = 0;
    double analysis = 0.0;     // analyze_file over every file in this process, median
    double analyze_cli = 0.0;  // `vorna-cli analyze FILE` for every file, median
    double ingest_1 = 0.0;     // `vorna-cli … ingest FOLDER --settle 0 --jobs 1`, median
    double ingest_2 = 0.0;     // the same with --jobs 2
    double own_1 = 0.0;        // the seconds each ingest run says it took (no start-up)
    double own_2 = 0.0;
    double hashing = 0.0;  // the SHA-256 of every file alone, in this process
    int added_1 = 0;       // files the last run of each said it added
    int added_2 = 0;
    std::vector<QString> problems;  // what went wrong, if anything
};

// Where the bench finds the project's programs and how it makes a catalogue
// for one ingest run: `new_catalogue(name)` returns the URI of a fresh,
// initialised, empty catalogue.
struct IngestSetup {
    std::filesystem::path bin;   // vorna-cli and vorna-demo-history
    std::filesystem::path root;  // the application root the programs run with
    std::filesystem::path folder;
    int files = 16;
    int rounds = 3;
    analysis::Settings settings;
    std::function<QString(const QString& name)> new_catalogue;
};

// Writes the files with vorna-demo-history (two boards, 2^16 samples), warms
// the page cache, then runs the four kinds in turn, round after round.
IngestFigures measure_ingest(const IngestSetup& setup);

}  // namespace vorna::bench

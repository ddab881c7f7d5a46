#pragma once

#include <vorna/analysis/settings.h>
#include <vorna/catalog/catalog.h>

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// Feeding a depot's catalogue from folders that the sync tools fill (one
// folder per locomotive): every finished measurement file is catalogued once,
// by the SHA-256 of its bytes, whatever path it arrives under.
namespace vorna::store {

// What became of one measurement file.
enum class IngestOutcome {
    added,    // read, analysed and catalogued now
    known,    // the catalogue had its bytes already; its path was noted
    damaged,  // catalogued now as damaged, with the reason
    skipped,  // not taken now: still changing, or gone or unreadable meanwhile
};

// "added", "known", "damaged", "skipped".
QString outcome_name(IngestOutcome outcome);

struct IngestEntry {
    QString path;  // absolute
    std::optional<QString> sha256;
    IngestOutcome outcome = IngestOutcome::skipped;
    std::optional<QString> reason;  // why damaged or skipped
};

struct IngestTotals {
    int added = 0;
    int known = 0;
    int damaged = 0;
    int skipped = 0;
};

// The ingester cannot go on: the folder cannot be listed, the catalogue
// refuses us for good (a password, an unknown database), no helper process
// can be started. what() says why, in Russian; a password is never in it.
class IngestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct IngestOptions {
    QString folder;
    // A file is taken once its last change is this old.
    std::chrono::seconds settle{30};
    // Files read at a time, each by a worker thread of its own.
    int jobs = 1;
    analysis::Settings settings;
    // Opens a catalogue for the calling thread; throws catalog::CatalogError
    // (catalog::CatalogUnreachable when the server may come back).
    std::function<std::unique_ptr<catalog::Catalog>()> open_catalog;
    // While watching: the whole tree is listed again this often, whatever
    // the file system said.
    std::chrono::milliseconds rescan{10'000};
    // The first wait after the catalogue's server was lost, doubled at each
    // failure up to `retry_max`.
    std::chrono::milliseconds retry_first{1'000};
    std::chrono::milliseconds retry_max{60'000};
};

// Called for each file as its outcome is known, from any worker thread but
// never from two at once.
using IngestReport = std::function<void(const IngestEntry&)>;

// Takes the measurement files of a folder tree into the catalogue. Hidden
// folders and files and the sync tools' temporaries are passed over without
// a word; a file is taken once it has settled (see IngestOptions::settle) and
// only when its size did not change while it was read. Each file is written
// in one transaction. A catalogue server that goes away is waited for (the
// file in work is taken again); any other failure of the catalogue ends the
// ingester.
class Ingester {
public:
    Ingester(IngestOptions options, IngestReport report);
    // Stops and waits for the files in work.
    ~Ingester();
    Ingester(const Ingester&) = delete;
    Ingester& operator=(const Ingester&) = delete;

    // One pass over the folder: returns when every settled file it found is
    // done, or after stop(). Throws IngestError.
    void run_pass();
    // Passes until stop(): at once when the file system tells of a change in
    // the tree, every IngestOptions::rescan, and when a file passed over as
    // unsettled would settle. Needs the thread's Qt event loop (the caller
    // must not be in one of its own). Throws IngestError.
    void watch();
    // Takes no new file; the files in work are finished. Any thread.
    void stop();
    // stop() was called, or a failure ended the ingester.
    bool stopped() const;

    IngestTotals totals() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorna::store

#pragma once

#include "helperprocess.h"
#include "probeprotocol.h"

#include <vorna/hdf/filesummary.h>

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace vorna::probe {

// A stored file that must not be read: the library refused it (its message),
// or reading it crashed or stalled the helper ("файл поврежден").
class StoredFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How long a helper may take before it counts as lost.
struct ReadBounds {
    // Starting a helper and reading one summary.
    std::chrono::milliseconds start{10'000};
    std::chrono::milliseconds summary{10'000};
    // Reading a whole file: this, plus a millisecond per `verify_bytes_per_ms`
    // bytes (a slow USB drive still delivers 4 MB/s).
    std::chrono::milliseconds verify{10'000};
    std::int64_t verify_bytes_per_ms = 4'000;
};

// Reads measurement files that this process did not write through a helper
// process, so that a file which crashes the HDF5 library costs a helper, not
// the application. One reader serves one piece of work (a table fill, a
// report, opening a file for the plot view) with one helper, started when
// first needed and started afresh after a helper was lost. Answers are kept
// process-wide (ReadCache), so unchanged files are never read twice. Used
// by one thread at a time.
class IsolatedReader {
public:
    // The reason given for a file that the helper did not survive.
    static inline const QString DAMAGED_REASON = QStringLiteral("файл поврежден");

    explicit IsolatedReader(QString program = default_program(), ReadBounds bounds = {});
    ~IsolatedReader();
    IsolatedReader(const IsolatedReader&) = delete;
    IsolatedReader& operator=(const IsolatedReader&) = delete;

    // The summary of the file. Throws StoredFileError for a file that cannot
    // be read, HelperUnavailableError when no helper can be started.
    hdf::FileSummary summary(const QString& path);
    // Returns when every object of the file can be read in-process without
    // danger; throws like summary().
    void verify(const QString& path);

    // The summary and the levels under `settings`, computed by the helper, so
    // that the file is read once and never in this process. Throws like
    // summary(); a file the analysis refuses is a StoredFileError with its
    // reason.
    struct Levels {
        hdf::FileSummary summary;
        analysis::FileLevels levels;
    };
    Levels levels(const QString& path, const analysis::Settings& settings);

    // How many helpers this reader has started.
    int helpers_started() const noexcept { return helpers_started_; }

    // The helper beside the running executable, else the one of the build
    // tree; set_default_program() replaces both for the whole process.
    static QString default_program();
    static void set_default_program(const QString& program);

private:
    // The helper's fitting reply, or nothing when no helper survived the request.
    std::optional<Reply> ask(RequestKind kind, const QString& path, std::chrono::milliseconds bound,
                             const analysis::Settings& settings = {});
    // The reply to a successful request; a lost helper or a refusal is kept
    // as the file's verdict and thrown as StoredFileError.
    Reply answer(RequestKind kind, const QString& path, std::chrono::milliseconds bound,
                 const analysis::Settings& settings = {});
    // How long reading the whole file may take.
    std::chrono::milliseconds whole_file_bound(const QString& path) const;
    HelperProcess& helper();

    QString program_;
    ReadBounds bounds_;
    std::unique_ptr<HelperProcess> helper_;
    int helpers_started_ = 0;
};

}  // namespace vorna::probe

/*
 * Runs summary, verify and levels reads of stored files through a helper process and records each
 * outcome in the process-wide ReadCache. Each public call first consults the cache. On a miss,
 * answer() calls ask(), which gets a helper from helper() and retries once with a fresh helper
 * when the first one ended by a signal. A missing or refused reply is stored as the file's error
 * and thrown as StoredFileError, so later calls for that path throw from the cache without asking
 * a helper. The program override is process-wide state guarded by a mutex.
 */
#include "isolatedreader.h"

#include "readcache.h"

#include <vorna/hdf/hdffile.h>

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

namespace vorna::probe {
namespace {

using Clock = HelperProcess::Clock;

// Function-local statics give the override and its lock one instance each, built on first use, so
// static initialisation order does not matter.
std::mutex& program_mutex() {
    static std::mutex mutex;
    return mutex;
}

QString& program_override() {
    static QString program;
    return program;
}

// The verdict is stored before the throw, so the reason stays in the cache for later calls on the
// same path; the entry has no summary and is neither verified nor written here.
[[noreturn]] void fail(const QString& path, const QString& reason) {
    ReadCache::store(path, CachedRead{std::nullopt, false, false, reason});
    throw StoredFileError(reason.toStdString());
}

}  // namespace

IsolatedReader::IsolatedReader(QString program, ReadBounds bounds)
    : program_(std::move(program)), bounds_(bounds) {}

IsolatedReader::~IsolatedReader() = default;

// Preference order: a program set by set_default_program(), then an executable vorna-probe beside
// this process's binary, then the compiled-in build path. For example, with /opt/app/bin/app
// running and /opt/app/bin/vorna-probe executable, that path is returned. The lock is released
// before the filesystem checks.
QString IsolatedReader::default_program() {
    {
        const std::lock_guard lock(program_mutex());
        // An empty override counts as none, so setting an empty string goes back to the lookup
        // below.
        if (!program_override().isEmpty()) {
            return program_override();
        }
    }
    std::error_code error;
    // If the link cannot be read, the error code is set and the compiled-in path is used.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path beside = self.parent_path() / "vorna-probe";
        if (::access(beside.c_str(), X_OK) == 0) {
            return QString::fromStdString(beside.string());
        }
    }
    return QStringLiteral(VORNA_PROBE_BUILD_PROGRAM);
}

void IsolatedReader::set_default_program(const QString& program) {
    const std::lock_guard lock(program_mutex());
    program_override() = program;
}

// A spent helper is dropped first, so its destructor reaps it before a new one starts. The
// constructor's HelperUnavailableError passes out of the public calls unchanged, and
// helpers_started_ counts only helpers that came up.
HelperProcess& IsolatedReader::helper() {
    if (!helper_ || helper_->spent()) {
        helper_.reset();
        helper_ =
            std::make_unique<HelperProcess>(program_.toStdString(), Clock::now() + bounds_.start);
        ++helpers_started_;
    }
    return *helper_;
}

std::optional<Reply> IsolatedReader::ask(RequestKind kind, const QString& path,
                                         std::chrono::milliseconds bound,
                                         const analysis::Settings& settings) {
    const QByteArray request = encode_request(Request{kind, path, settings});
    // A file is damaged only when it brings down two fresh helpers in a row,
    // so a helper ended from outside (the OOM killer, say) does not get a
    // sound file deleted as an error file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        HelperProcess& process = helper();
        if (const std::optional<QByteArray> payload =
                process.exchange(request, Clock::now() + bound)) {
            std::optional<Reply> reply = decode_reply(*payload);
            // A reply fits when it is an error, or when it has a summary exactly for summary and
            // levels requests and levels exactly for levels requests. For verify, a reply carrying
            // a summary does not fit; for levels, a summary without levels does not fit.
            const bool fits =
                reply &&
                (reply->error || (reply->summary.has_value() == (kind != RequestKind::verify) &&
                                  reply->levels.has_value() == (kind == RequestKind::levels)));
            if (fits) {
                return reply;
            }
            // A helper that answers nonsense is not asked again.
            helper_.reset();
            return std::nullopt;
        }
        // crashed() must be read before reset() destroys the process. A time-out (not a crash)
        // ends the loop after the first attempt.
        const bool crashed = process.crashed();
        helper_.reset();
        if (!crashed) {
            break;
        }
    }
    return std::nullopt;
}

// No reply at all is stored as DAMAGED_REASON; a refusal is stored with the helper's message.
Reply IsolatedReader::answer(RequestKind kind, const QString& path, std::chrono::milliseconds bound,
                             const analysis::Settings& settings) {
    std::optional<Reply> reply = ask(kind, path, bound, settings);
    if (!reply) {
        fail(path, DAMAGED_REASON);
    }
    if (reply->error) {
        fail(path, *reply->error);
    }
    return std::move(*reply);
}

// Cache order: a stored error throws, a stored summary returns, and a file written by this process
// is read in-process without a helper, its summary then cached. Only otherwise is the helper
// asked.
hdf::FileSummary IsolatedReader::summary(const QString& path) {
    if (const std::optional<CachedRead> cached = ReadCache::find(path)) {
        if (cached->error) {
            throw StoredFileError(cached->error->toStdString());
        }
        if (cached->summary) {
            return *cached->summary;
        }
        if (cached->written_here) {
            hdf::HDFFile file = hdf::HDFFile::open_file_read_only(path.toStdString());
            const hdf::FileSummary summary = hdf::FileSummary::read(file);
            file.close();
            ReadCache::store(path, CachedRead{summary, false, false, std::nullopt});
            return summary;
        }
    }
    // answer() returns only fitting replies, and a fitting summary reply without an error carries
    // a summary.
    const Reply reply = answer(RequestKind::summary, path, bounds_.summary);
    ReadCache::store(path, CachedRead{reply.summary, false, false, std::nullopt});
    return *reply.summary;
}

// With the default bounds, a 40,000,000-byte file gets 10,000 + 40,000,000 / 4,000 = 20,000 ms. A
// file whose size cannot be read gets the base bound alone; integer division drops the remainder.
std::chrono::milliseconds IsolatedReader::whole_file_bound(const QString& path) const {
    std::error_code size_error;
    const auto size = std::filesystem::file_size(path.toStdString(), size_error);
    const std::int64_t bytes = size_error ? 0 : static_cast<std::int64_t>(size);
    return bounds_.verify + std::chrono::milliseconds(bytes / bounds_.verify_bytes_per_ms);
}

IsolatedReader::Levels IsolatedReader::levels(const QString& path,
                                              const analysis::Settings& settings) {
    // Only a cached error ends the call early; a cached summary is not enough, because the levels
    // are always computed by the helper.
    if (const std::optional<CachedRead> cached = ReadCache::find(path); cached && cached->error) {
        throw StoredFileError(cached->error->toStdString());
    }
    // The fit check guarantees both summary and levels here, so both dereferences below hold.
    Reply reply = answer(RequestKind::levels, path, whole_file_bound(path), settings);
    ReadCache::store(path, CachedRead{reply.summary, false, false, std::nullopt});
    return Levels{std::move(*reply.summary), std::move(*reply.levels)};
}

void IsolatedReader::verify(const QString& path) {
    if (const std::optional<CachedRead> cached = ReadCache::find(path)) {
        if (cached->error) {
            throw StoredFileError(cached->error->toStdString());
        }
        // A file already verified or written by this process needs no helper.
        if (cached->verified || cached->written_here) {
            return;
        }
    }
    answer(RequestKind::verify, path, whole_file_bound(path));
    ReadCache::store(path, CachedRead{std::nullopt, true, false, std::nullopt});
}

}  // namespace vorna::probe

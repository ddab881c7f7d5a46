/*
 * Keeps a run's raw byte stream in an unnamed temporary file. Bytes are appended while the run
 * lasts; then the file is rewound and read back in exact-sized pieces. One object owns the
 * descriptor: a move leaves -1 behind, and the destructor closes it once. Writes and reads retry
 * on EINTR and loop over short transfers, and any other failure throws std::system_error carrying
 * errno.
 */
#include "rawstreamfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace vorna::acquisition {
namespace {

[[noreturn]] void raise_errno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// O_TMPFILE where the file system has it; otherwise a named file that is
// unlinked at once.
int open_anonymous(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
    // EOPNOTSUPP, EISDIR and EINVAL are how open reports a file system or kernel without
    // O_TMPFILE; only these fall back to a named file.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        raise_errno("Cannot create a temporary file");
    }
    std::string name = (folder / "vorna-stream-XXXXXX").string();
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named < 0) {
        raise_errno("Cannot create a temporary file");
    }
    ::unlink(name.c_str());
    return named;
}

}  // namespace

RawStreamFile::RawStreamFile() : fd_(open_anonymous(std::filesystem::temp_directory_path())) {}

RawStreamFile::~RawStreamFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// The moved-from object keeps -1, so its destructor closes nothing.
RawStreamFile::RawStreamFile(RawStreamFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

void RawStreamFile::append(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            raise_errno("Cannot write the temporary file");
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

void RawStreamFile::rewind() {
    if (::lseek(fd_, 0, SEEK_SET) < 0) {
        raise_errno("Cannot rewind the temporary file");
    }
}

void RawStreamFile::read_exact(std::span<std::uint8_t> into) {
    while (!into.empty()) {
        const ssize_t n = ::read(fd_, into.data(), into.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            raise_errno("Cannot read the temporary file");
        }
        // A read of 0 bytes is end of file; without this check the loop would spin forever on a
        // short file.
        if (n == 0) {
            throw std::runtime_error("The temporary file ended before the samples");
        }
        into = into.subspan(static_cast<std::size_t>(n));
    }
}

}  // namespace vorna::acquisition

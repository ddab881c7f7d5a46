// Whole-file reads and atomic whole-file writes, with errors as TomlFileError.
#include "fileio.h"

#include "tomldocument.h"

#include "vorna/common/durablefile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <system_error>

namespace vorna::toml {

namespace {

// Builds the message "cannot <action> <path>: <reason>" from the C library's text for the error
// number. Callers pass an error number they saved, because a close in between may change errno.
[[noreturn]] void throw_file_error(const std::string& action, const std::filesystem::path& path,
                                   int error) {
    throw TomlFileError("cannot " + action + " " + path.string() + ": " + std::strerror(error));
}

}  // namespace

namespace detail {

std::string read_file(const std::filesystem::path& path) {
    // O_CLOEXEC keeps the descriptor from passing into programs started through exec.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw_file_error("read", path, errno);
    }
    std::string bytes;
    char buffer[65536];
    while (true) {
        // Reads in 64 KiB chunks until read returns 0 at end of file. An interrupted read (EINTR)
        // is retried, not reported.
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            // errno is saved before close, which may overwrite it.
            const int error = errno;
            ::close(fd);
            throw_file_error("read", path, error);
        }
        if (count == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return bytes;
}

}  // namespace detail

void write_file_atomically(const std::filesystem::path& path, const std::string& bytes) {
    try {
        write_file_durably(path, bytes);
    } catch (const std::system_error& e) {
        // The system_error's code value serves as the error number, so write failures get the same
        // message form as read failures.
        throw_file_error("write", path, e.code().value());
    }
}

}  // namespace vorna::toml

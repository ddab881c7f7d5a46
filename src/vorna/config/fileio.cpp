// Whole-file reads and atomic whole-file writes, with errors as TomlFileError.
#include "fileio.h"

#include "tomldocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace vorna::config {

namespace {

// Builds a message such as "cannot read /r/config.toml: " followed by the strerror text; callers
// pass an errno they saved before close() or unlink() could overwrite it.
[[noreturn]] void throw_file_error(const std::string& action, const std::filesystem::path& path,
                                   int error) {
    throw TomlFileError("cannot " + action + " " + path.string() + ": " + std::strerror(error));
}

// The process umask, read without changing it (umask() would race other threads).
mode_t current_umask() {
    // Reads the process status text; the Umask value there is octal, so "0022" parses to 022. When
    // the file cannot be opened or has no such line, 022 is used.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        }
    }
    return 022;
}

}  // namespace

namespace detail {

// Reads through a raw descriptor in 64 KiB chunks. A read interrupted by a signal is retried, any
// other error closes the descriptor and throws, and a zero-byte read ends the loop, so an empty
// file yields "".
std::string read_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw_file_error("read", path, errno);
    }
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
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

// Writes to a hidden temporary file in the target's own directory, so the rename stays on one file
// system and replaces the target in one step; a reader sees either the whole old content or the
// whole new content. Each failure before the rename removes the temporary and throws
// TomlFileError.
void write_file_atomically(const std::filesystem::path& path, const std::string& bytes) {
    const std::filesystem::path directory =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // For "/r/config.toml" the template is "/r/.config.toml.tmp-XXXXXX"; mkostemp fills in the six
    // X characters inside the buffer, which is why the name is a mutable string.
    std::string temp_name = (directory / ("." + path.filename().string() + ".tmp-XXXXXX")).string();

    const int fd = ::mkostemp(temp_name.data(), O_CLOEXEC);
    if (fd < 0) {
        throw_file_error("write", path, errno);
    }
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp_name.c_str());
        throw_file_error("write", path, error);
    };

    // mkstemp creates the file 0600: give it the old file's mode, or the usual one.
    struct stat existing {};
    // Example: with no existing file and a umask of 022, 0666 & ~022 gives 0644; an existing file
    // passes on all its permission bits, setuid, setgid and sticky included.
    const mode_t mode =
        ::stat(path.c_str(), &existing) == 0 ? existing.st_mode & 07777 : 0666 & ~current_umask();
    if (::fchmod(fd, mode) != 0) {
        fail(errno);
    }

    std::size_t written = 0;
    // write() may take fewer bytes than asked for, so the loop advances by the count written until
    // every byte is out.
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno);
        }
        written += static_cast<std::size_t>(count);
    }
    // The data is flushed before the rename, so after a crash the name cannot point at incomplete
    // content.
    if (::fsync(fd) != 0) {
        fail(errno);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp_name.c_str());
        throw_file_error("write", path, error);
    }
    if (::rename(temp_name.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp_name.c_str());
        throw_file_error("write", path, error);
    }
    // Make the rename itself durable.
    const int directory_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // If the directory cannot be opened, the rename still stands; only its durability is not
    // forced.
    if (directory_fd >= 0) {
        ::fsync(directory_fd);
        ::close(directory_fd);
    }
}

}  // namespace vorna::config

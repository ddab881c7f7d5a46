/*
 * Makes saves outlive a power cut using POSIX calls. sync_path opens a file or folder and fsyncs
 * it. write_file_durably writes a temporary file in the target's folder, flushes it, renames it
 * over the target and then flushes the folder. Every failure becomes a std::system_error carrying
 * errno and the path.
 */
#include "durablefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <fstream>
#include <string>
#include <system_error>

namespace vorna {

namespace {

[[noreturn]] void throw_error(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

void sync_path(const std::filesystem::path& path, int flags, const char* what) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        throw_error(errno, std::string("Cannot open ") + what + " " + path.string());
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        throw_error(error, std::string("Cannot flush ") + what + " " + path.string());
    }
    ::close(fd);
}

// The process umask, read without changing it (umask() would race other threads).
mode_t current_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            // The line reads like "Umask:\t0022"; stoul in base 8 skips the tab and gives 022, so
            // a new file gets 0666 & ~022 = 0644.
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        }
    }
    // Without that line the common default 022 is assumed.
    return 022;
}

}  // namespace

void sync_file(const std::filesystem::path& file) {
    sync_path(file, O_RDONLY, "file");
}

void sync_directory(const std::filesystem::path& directory) {
    sync_path(directory, O_RDONLY | O_DIRECTORY, "folder");
}

void write_file_durably(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path directory =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // The temporary file sits in the target's own folder, so rename replaces the target within one
    // file system; mkostemp replaces the six X's with a unique suffix.
    std::string temp_name = (directory / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    const std::string what = "Cannot write " + path.string();

    const int fd = ::mkostemp(temp_name.data(), O_CLOEXEC);
    if (fd < 0) {
        throw_error(errno, what);
    }
    // Used only while fd is open: it closes fd, removes the temporary file and throws, so no
    // half-written file stays beside the target.
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp_name.c_str());
        throw_error(error, what);
    };

    // mkstemp creates the file 0600: give it the old file's mode, or the usual one.
    struct stat existing {};
    const mode_t mode =
        ::stat(path.c_str(), &existing) == 0 ? existing.st_mode & 07777 : 0666 & ~current_umask();
    if (::fchmod(fd, mode) != 0) {
        fail(errno);
    }

    std::size_t written = 0;
    // write may take fewer bytes than asked or be interrupted by a signal, so it is repeated until
    // every byte is written.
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
    if (::fsync(fd) != 0) {
        fail(errno);
    }
    // After a failed close the descriptor is not closed a second time; only the temporary file is
    // removed.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp_name.c_str());
        throw_error(error, what);
    }
    if (::rename(temp_name.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp_name.c_str());
        throw_error(error, what);
    }
    // Without this flush the rename might be lost in a power cut even though the file's data is on
    // the device.
    sync_directory(directory);
}

}  // namespace vorna

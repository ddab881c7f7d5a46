#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vorna::acquisition {

// One board's raw sample stream for the length of one run, in an anonymous
// file of the temporary folder: it has no name, so nothing is left behind
// whichever way the run ends, even when the process dies.
class RawStreamFile {
public:
    // Throws std::filesystem::filesystem_error or std::system_error.
    RawStreamFile();
    ~RawStreamFile();
    RawStreamFile(RawStreamFile&& other) noexcept;
    RawStreamFile& operator=(RawStreamFile&&) = delete;
    RawStreamFile(const RawStreamFile&) = delete;
    RawStreamFile& operator=(const RawStreamFile&) = delete;

    // Appends all of `bytes`; throws std::system_error.
    void append(std::span<const std::uint8_t> bytes);
    // Back to the first byte for reading.
    void rewind();
    // Fills all of `into` from the current position; throws std::system_error,
    // or std::runtime_error when the file ends first.
    void read_exact(std::span<std::uint8_t> into);

private:
    int fd_ = -1;
};

}  // namespace vorna::acquisition

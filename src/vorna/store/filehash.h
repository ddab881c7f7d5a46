#pragma once

#include <QString>

#include <filesystem>
#include <stdexcept>

namespace vorna::store {

// A file could not be read to the end; what() says which and why.
class FileReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The SHA-256 of the bytes of the file at `path`, 64 lowercase hex digits,
// read in chunks (a collection can be larger than is worth holding at once).
// Throws FileReadError.
QString file_sha256(const std::filesystem::path& path);

}  // namespace vorna::store

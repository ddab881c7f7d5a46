/*
 * Packs named parts into a zip archive held in memory using libzip, and writes bytes to a file
 * through write_file_durably. zip_package opens an archive on a growable buffer source and adds
 * each part as a buffer source that points at the caller's bytes. It then closes the archive to
 * write it out and reads the finished archive back from the buffer. Deleters and an error guard
 * release the libzip objects on every early exit. save_file_replacing turns the durable writer's
 * system errors into std::runtime_error messages that name the file.
 */
#include "vorna/utils/docxpackage.h"

#include "vorna/common/durablefile.h"

#include <zip.h>

#include <QDir>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace vorna::utils {

namespace {

// Owns a zip_error_t, initialised on construction and released on destruction, so a message taken
// from it stays valid while fail builds the exception.
struct ErrorGuard {
    zip_error_t error{};
    ErrorGuard() { zip_error_init(&error); }
    ~ErrorGuard() { zip_error_fini(&error); }
    ErrorGuard(const ErrorGuard&) = delete;
    ErrorGuard& operator=(const ErrorGuard&) = delete;
};

// Deleters for unique_ptr. A source is freed, which drops one reference; an archive is discarded,
// which closes it without writing anything.
struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscard>;

// Every failure becomes a std::runtime_error; e.g. fail("close", detail) gives "Cannot build the
// document container: close: " followed by the detail.
[[noreturn]] void fail(const std::string& what, const char* detail) {
    throw std::runtime_error("Cannot build the document container: " + what + ": " + detail);
}

}  // namespace

QByteArray zip_package(const std::vector<DocxPart>& parts) {
    ErrorGuard guard;
    // The archive is written into this memory buffer, read out after closing.
    SourcePtr buffer(zip_source_buffer_create(nullptr, 0, 0, &guard.error));
    if (!buffer) {
        fail("buffer", zip_error_strerror(&guard.error));
    }
    // ZIP_TRUNCATE starts the archive empty whatever the buffer holds.
    ArchivePtr archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &guard.error));
    if (!archive) {
        fail("archive", zip_error_strerror(&guard.error));
    }
    // zip_close/zip_discard release the source; keep it for reading back.
    zip_source_keep(buffer.get());

    for (const auto& [name, bytes] : parts) {
        // The part bytes outlive the archive: it reads them only in zip_close.
        zip_source_t* source = zip_source_buffer(archive.get(), bytes.constData(),
                                                 static_cast<zip_uint64_t>(bytes.size()), 0);
        if (source == nullptr) {
            fail(name.toStdString(), zip_strerror(archive.get()));
        }
        const QByteArray entry_name = name.toUtf8();
        if (zip_file_add(archive.get(), entry_name.constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // zip_file_add takes ownership of the source only on success; on failure the source is
            // still ours and must be freed here.
            zip_source_free(source);
            fail(name.toStdString(), zip_strerror(archive.get()));
        }
    }
    // zip_close writes every entry into the buffer, reading the part bytes at this point. If it
    // fails, the archive stays open and ArchivePtr discards it while fail throws.
    if (zip_close(archive.get()) < 0) {
        fail("close", zip_strerror(archive.get()));
    }
    // After a successful close the handle is gone, so releasing it stops ArchivePtr from
    // discarding it a second time.
    archive.release();  // closed: zip_close freed it

    zip_stat_t stat;
    zip_stat_init(&stat);
    // The size is read from the buffer source after writing; a stat result without a valid size
    // counts as a failure.
    if (zip_source_stat(buffer.get(), &stat) < 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
        fail("size", zip_error_strerror(zip_source_error(buffer.get())));
    }
    if (stat.size == 0) {
        fail("size", "empty archive");
    }
    // Left uninitialised because the read below either fills every byte or the function throws.
    QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
    if (zip_source_open(buffer.get()) < 0) {
        fail("read", zip_error_strerror(zip_source_error(buffer.get())));
    }
    const zip_int64_t read = zip_source_read(buffer.get(), bytes.data(), stat.size);
    // The source is closed before the size check, so it is released from reading on both the
    // success and the failure path.
    zip_source_close(buffer.get());
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) {
        fail("read", "short read");
    }
    return bytes;
}

void save_file_replacing(const QString& file_path, const QByteArray& bytes) {
    try {
        write_file_durably(
            std::filesystem::path(file_path.toStdString()),
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const std::system_error& e) {
        throw std::runtime_error(QStringLiteral("Cannot save %1: %2")
                                     .arg(QDir::toNativeSeparators(file_path),
                                          QString::fromStdString(e.code().message()))
                                     .toStdString());
    }
}

}  // namespace vorna::utils

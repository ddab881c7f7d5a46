/*
 * Computes a file's SHA-256 by streaming it through OpenSSL's EVP digest one buffer at a time and
 * returns the digest as lowercase hex. Failures to open, to read or to set up the digest throw
 * FileReadError with the file name and reason.
 */
#include "filehash.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace vorna::store {

QString file_sha256(const std::filesystem::path& path) {
    const QString name = QString::fromStdString(path.string());
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileReadError(QStringLiteral("Не удалось открыть файл %1: %2")
                                .arg(name, file.errorString())
                                .toStdString());
    }
    // OpenSSL's digest uses the processor's SHA instructions: several times
    // QCryptographicHash's speed, which otherwise costs more than the
    // analysis of the file.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(),
                                                                       EVP_MD_CTX_free);
    // The unique_ptr deleter frees the context on every exit, including the throws below.
    if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1) {
        throw FileReadError("SHA-256 is not available");
    }
    // 1 << 20 is 1,048,576 bytes; the buffer is allocated once and left uninitialised because each
    // read overwrites what is used.
    constexpr qint64 CHUNK = qint64{1} << 20;
    QByteArray chunk(CHUNK, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(chunk.data(), CHUNK);
        if (got < 0) {
            throw FileReadError(QStringLiteral("Не удалось прочитать файл %1: %2")
                                    .arg(name, file.errorString())
                                    .toStdString());
        }
        // Zero bytes marks the end of the file, and an empty file gives the digest of no bytes.
        if (got == 0) {
            break;
        }
        // Only `got` bytes are hashed, so a short last chunk adds no stale buffer content.
        EVP_DigestUpdate(hash.get(), chunk.constData(), static_cast<std::size_t>(got));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // For SHA-256 `length` comes back as 32, which toHex turns into 64 characters.
    EVP_DigestFinal_ex(hash.get(), digest, &length);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}

}  // namespace vorna::store

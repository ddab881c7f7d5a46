#include "filehash.h"

#include <QCryptographicHash>
#include <QFile>

namespace vorna::store {

QString file_sha256(const std::filesystem::path& path) {
    const QString name = QString::fromStdString(path.string());
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileReadError(QStringLiteral("Не удалось открыть файл %1: %2")
                                .arg(name, file.errorString())
                                .toStdString());
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    constexpr qint64 CHUNK = qint64{1} << 20;
    QByteArray chunk(CHUNK, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(chunk.data(), CHUNK);
        if (got < 0) {
            throw FileReadError(QStringLiteral("Не удалось прочитать файл %1: %2")
                                    .arg(name, file.errorString())
                                    .toStdString());
        }
        if (got == 0) {
            break;
        }
        hash.addData(QByteArrayView(chunk.constData(), got));
    }
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace vorna::store

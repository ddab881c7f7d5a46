#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace vorna::test_support {

// The damaged copies of `sound` that tests/support/damage_corpus.py makes in
// `folder`: every object header, symbol table node, B-tree node, heap and data
// set damaged in turn, and the file cut short or zero-filled at its tail.
inline std::vector<std::filesystem::path> damage_corpus(const std::filesystem::path& sound,
                                                        const std::filesystem::path& folder) {
    QProcess generator;
    // h5py belongs to the system's Python, whatever python3 the PATH finds.
    generator.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(VORNA_DAMAGE_CORPUS), QString::fromStdString(sound.string()),
                     QString::fromStdString(folder.string())});
    if (!generator.waitForFinished(120'000) || generator.exitStatus() != QProcess::NormalExit ||
        generator.exitCode() != 0) {
        throw std::runtime_error("damage_corpus.py failed: " +
                                 generator.readAllStandardError().toStdString());
    }
    std::vector<std::filesystem::path> paths;
    for (const QString& line :
         QString::fromUtf8(generator.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        paths.emplace_back(line.toStdString());
    }
    return paths;
}

}  // namespace vorna::test_support

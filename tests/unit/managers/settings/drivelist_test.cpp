/*
 * Checks the two drive helpers against the machine the test runs on. mounted_drives must list only
 * existing directories backed by a /dev device, and none of the pseudo filesystems.
 * is_writable_directory must accept an existing directory with or without a trailing slash, and
 * refuse files, missing paths, the empty string and, except for root, a directory without write
 * permission.
 */
#include <vorna/qmlmanagers/drivelist.h>

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vorna::managers {
namespace {

TEST(MountedDrives, ListsDirectoriesOfDiskPartitionsOnly) {
    const QStringList drives = mounted_drives();
    for (const QString& drive : drives) {
        EXPECT_TRUE(QFileInfo(drive).isDir()) << drive.toStdString();
        EXPECT_TRUE(QStorageInfo(drive).device().startsWith("/dev/")) << drive.toStdString();
    }
    for (const char* pseudo : {"/proc", "/sys", "/dev", "/dev/shm", "/dev/pts", "/run"}) {
        EXPECT_FALSE(drives.contains(QString::fromLatin1(pseudo))) << pseudo;
    }
    // The system drive is among them when it is a disk partition.
    if (QStorageInfo::root().device().startsWith("/dev/")) {
        EXPECT_TRUE(drives.contains(QStringLiteral("/")));
    }
}

TEST(WritableDirectory, IsAnExistingDirectoryThisProcessMayWriteTo) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString file = temp.filePath(QStringLiteral("file.txt"));
    // Creates the empty file; the temporary QFile closes it at the end of the statement.
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_TRUE(is_writable_directory(temp.path()));
    EXPECT_TRUE(is_writable_directory(temp.path() + QStringLiteral("/")));
    EXPECT_FALSE(is_writable_directory(file));
    EXPECT_FALSE(is_writable_directory(temp.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(is_writable_directory(QString()));

    // Permissions bind everyone but root.
    const QString locked = temp.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(locked));
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    // Root ignores permission bits, so the expectation flips with the effective user id.
    EXPECT_EQ(is_writable_directory(locked), ::geteuid() == 0);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace
}  // namespace vorna::managers

#pragma once

#include <QFile>
#include <QString>

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// A character device of the test's own, for the cases that need one: a node made in the test's
// folder, so that no fault a test plants can replace, follow or write the machine's /dev.
namespace testing {

// The kernel's zero and random devices, as /dev/zero and /dev/urandom name them.
inline const dev_t zeroDevice = makedev(1, 5);
inline const dev_t randomDevice = makedev(1, 9);

// Makes a character device node for `device` at `path`: why it cannot be had there (not root, or
// a file system mounted without devices), empty when it is there and opens.
inline QString makeDevice(const QString &path, dev_t device)
{
    if (::geteuid() != 0)
        return QStringLiteral("only root can make a device node");
    const QByteArray native = QFile::encodeName(path);
    if (::mknod(native.constData(), S_IFCHR | 0666, device) != 0)
        return QStringLiteral("mknod: ") + QString::fromLocal8Bit(std::strerror(errno));
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("the test's folder does not open devices: ")
               + QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return {};
}

// The node at `path` as the file system holds it: its inode, kind and device, to tell that
// nothing replaced it.
inline QString deviceIdentity(const QString &path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("missing");
    return QStringLiteral("inode %1 mode %2 device %3:%4")
        .arg(status.st_ino)
        .arg(status.st_mode, 0, 8)
        .arg(major(status.st_rdev))
        .arg(minor(status.st_rdev));
}

} // namespace testing

#include "book_lock.h"

#include "file_access.h"
#include "path_trust.h"

#include <QDir>
#include <QTextStream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <optional>

namespace phonebook {
namespace {

const QString lockName = QStringLiteral(".abonentnik.lock");

// The process that holds a flock() on the file, from the kernel's list of locks; 0 when the list
// does not name one (no /proc, or a holder in another process namespace).
pid_t lockHolder(const struct stat &file)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:56789 0 EOF", the device in hexadecimal; a "->" after
    // the number marks a waiter, not a holder.
    const QString device = QStringLiteral("%1:%2:%3")
                               .arg(major(file.st_dev), 2, 16, QChar(u'0'))
                               .arg(minor(file.st_dev), 2, 16, QChar(u'0'))
                               .arg(file.st_ino);
    QTextStream lines(&locks);
    for (QString line; lines.readLineInto(&line);) {
        const QStringList fields = line.simplified().split(u' ');
        if (fields.size() >= 6 && fields[1] == u"FLOCK"
            && fields[5].compare(device, Qt::CaseInsensitive) == 0)
            return pid_t(std::max(0, fields[4].toInt()));
    }
    return 0;
}

// The owner of a process; none when it is gone or hidden.
std::optional<uid_t> ownerOf(pid_t process)
{
    struct stat status = {};
    const QByteArray folder = "/proc/" + QByteArray::number(process);
    if (process <= 0 || ::stat(folder.constData(), &status) != 0)
        return std::nullopt;
    return status.st_uid;
}

} // namespace

BookLock::BookLock(const QString &folder) : lockPath_(joinPath(folder, lockName))
{
    problem_ = QDir().mkpath(folder) ? lock(lockPath_) : QStringLiteral("не удалось создать папку");
    if (problem_.isEmpty() && state_ == State::Taken && !otherUser_.isEmpty() && holderOwner_ != 0)
        problem_ = replaceForeignLock(folder);
}

BookLock::~BookLock()
{
    if (lockFd_ < 0)
        return;
    // Removed while still locked; a start that opened it meanwhile finds it gone and tries again.
    ::unlink(nativePath(lockPath_).constData());
    ::close(lockFd_);
}

// Opens the lock file without following a link or waiting on a FIFO, and locks it without
// waiting. A read-only folder or file still takes a lock on an existing file opened for reading.
// Why no lock could be made, empty when it is held or taken.
QString BookLock::lock(const QString &path)
{
    const QByteArray native = nativePath(path);
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (int attempt = 0; attempt < 5; ++attempt) {
        int fd = ::open(native.constData(), O_RDWR | O_CREAT | flags, 0600);
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EISDIR))
            fd = ::open(native.constData(), O_RDONLY | flags);
        if (fd < 0)
            return errno == ELOOP ? QStringLiteral("это символьная ссылка") : systemError();
        struct stat opened = {};
        if (::fstat(fd, &opened) != 0) {
            const int error = errno;
            ::close(fd);
            return systemError(error);
        }
        if (QString kind = notAPlainFile(opened); !kind.isEmpty()) {
            ::close(fd);
            return kind;
        }
        // Left readable by others by an older version: nobody else may open it to lock it.
        if ((opened.st_mode & 077) != 0 && opened.st_uid == ::geteuid())
            ::fchmod(fd, opened.st_mode & 0700);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error != EWOULDBLOCK)
                return systemError(error);
            state_ = State::Taken;
            holder_ = lockHolder(opened);
            holderOwner_ = ownerOf(holder_).value_or(opened.st_uid);
            if (holderOwner_ != ::geteuid())
                otherUser_ = userName(holderOwner_);
            return {};
        }
        // The holder before us may have removed the file after we opened it: lock what the
        // path names now.
        struct stat named = {};
        if (::lstat(native.constData(), &named) == 0 && named.st_dev == opened.st_dev
            && named.st_ino == opened.st_ino) {
            lockFd_ = fd;
            state_ = State::Held;
            return {};
        }
        ::close(fd);
    }
    return QStringLiteral("файл всё время подменяется");
}

// A lock another user holds in a folder only the user and root control can be no window of the
// user's book: they opened the file while an older version left it readable by everyone. A new
// lock file, locked before anyone can see it, is renamed over it. The starts of the user that
// replace it take turns on a file that nobody else ever could open, so that a second start
// finds the new lock held and hands over to it. Root's lock stays: root may run a window.
QString BookLock::replaceForeignLock(const QString &folder)
{
    const Folder opened = Folder::open(folder);
    const Descriptor turn(::openat(opened.fd(), ".abonentnik.lock-turn",
                                   O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    struct stat status = {};
    if (turn.get() < 0 || ::fstat(turn.get(), &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0 || ::flock(turn.get(), LOCK_EX) != 0)
        return {}; // told as the other user's lock
    // Another start of the user may have replaced it meanwhile.
    state_ = State::Unlockable;
    otherUser_.clear();
    if (QString problem = lock(lockPath_);
        !problem.isEmpty() || state_ != State::Taken || otherUser_.isEmpty() || holderOwner_ == 0)
        return problem;
    Temporary fresh = createTemporary(opened, ".abonentnik.lock-");
    Descriptor file(fresh.fd);
    if (!fresh.error.isEmpty())
        return fresh.error;
    QString problem = ::flock(file.get(), LOCK_EX | LOCK_NB) == 0 ? QString() : systemError();
    if (problem.isEmpty())
        problem = renameFile(fresh.place, {opened, nativePath(lockName)});
    if (!problem.isEmpty()) {
        removeFile(fresh.place);
        return problem;
    }
    lockFd_ = file.release();
    state_ = State::Held;
    otherUser_.clear();
    holder_ = 0;
    return {};
}

} // namespace phonebook

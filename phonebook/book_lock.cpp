#include "book_lock.h"

#include "book_activation.h"
#include "file_access.h"
#include "pair_storage.h"
#include "phonebook_window.h"
#include "services.h"
#include "session_end.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <optional>

namespace phonebook {
namespace {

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
    struct stat status {};
    const QByteArray folder = "/proc/" + QByteArray::number(process);
    if (process <= 0 || ::stat(folder.constData(), &status) != 0)
        return std::nullopt;
    return status.st_uid;
}

QString userName(uid_t uid)
{
    struct passwd entry {};
    struct passwd *found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

} // namespace

BookLock::BookLock(const QString &folder) : lockPath_(folder + QStringLiteral("/.abonentnik.lock"))
{
    problem_ = QDir().mkpath(folder) ? lock(lockPath_) : QStringLiteral("не удалось создать папку");
}

BookLock::~BookLock()
{
    if (lockFd_ < 0)
        return;
    // Removed while still locked; a start that opened it meanwhile finds it gone and tries again.
    ::unlink(QFile::encodeName(lockPath_).constData());
    ::close(lockFd_);
}

// Opens the lock file without following a link or waiting on a FIFO, and locks it without
// waiting. A read-only folder or file still takes a lock on an existing file opened for reading.
// Why no lock could be made, empty when it is held or taken.
QString BookLock::lock(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (int attempt = 0; attempt < 5; ++attempt) {
        int fd = ::open(native.constData(), O_RDWR | O_CREAT | flags, 0600);
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EISDIR))
            fd = ::open(native.constData(), O_RDONLY | flags);
        if (fd < 0)
            return errno == ELOOP ? QStringLiteral("это символьная ссылка") : systemError();
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            const bool folder = S_ISDIR(opened.st_mode);
            ::close(fd);
            return folder ? QStringLiteral("это папка, а не файл") : QStringLiteral("это не обычный файл");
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
            if (const uid_t owner = ownerOf(holder_).value_or(opened.st_uid); owner != ::geteuid())
                otherUser_ = userName(owner);
            return {};
        }
        // The holder before us may have removed the file after we opened it: lock what the
        // path names now.
        struct stat named {};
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

namespace {

// A start on a folder another window of this user holds hands over to it: true when the holder
// came to the front; false when it did not answer, or `ended` was set first.
bool handedOver(const QString &folder, const BookLock &lock, QEventLoop &waiting, const bool &ended)
{
    std::optional<bool> activated;
    QObject request; // the request goes with it
    BookActivation::activateHolder(folder, lock.holder(), &request, [&](bool answer) {
        activated = answer;
        waiting.quit();
    });
    if (!activated && !ended)
        waiting.exec();
    return activated.value_or(false);
}

} // namespace

std::unique_ptr<common::Form> openPhoneBook()
{
    const QString folder = dataFolder(common::programFolder());
    // Without a lock the window still opens and says why; a folder that cannot be written makes
    // its saves fail and say so.
    auto lock = std::make_unique<BookLock>(folder);
    if (lock->state() == BookLock::State::Taken) {
        // An end signal ends the wait for the holder, and closes the message below as it would
        // close the window.
        QObject asking;
        QEventLoop waiting;
        bool ended = false;
        common::onEndSignal(&asking, [&] {
            ended = true;
            waiting.quit();
            if (QWidget *box = QApplication::activeModalWidget())
                box->close();
        });
        if (lock->otherUser().isEmpty()) {
            if (handedOver(folder, *lock, waiting, ended) || ended)
                return nullptr;
            lock = std::make_unique<BookLock>(folder); // the holder may have ended meanwhile
        }
        if (lock->state() == BookLock::State::Taken) {
            if (lock->otherUser().isEmpty())
                common::messageBox(
                    QStringLiteral("Телефонная книга из папки «%1» уже открыта в другом окне.").arg(folder));
            else
                common::messageBox(
                    QStringLiteral("Телефонную книгу из папки «%1» заблокировал пользователь «%2»: "
                                   "он держит файл «%3». Пока он его не отпустит, книга не откроется.")
                        .arg(folder, lock->otherUser(), QDir::toNativeSeparators(lock->lockPath())));
            return nullptr;
        }
    }
    auto window = std::make_unique<PhonebookWindow>(folder);
    if (lock->state() == BookLock::State::Unlockable) {
        const QString text =
            QStringLiteral("Файл блокировки «%1» не годится: %2.\nПока это не исправлено, ничто не помешает "
                           "открыть эту же телефонную книгу во втором окне.")
                .arg(QDir::toNativeSeparators(lock->lockPath()), lock->problem());
        QTimer::singleShot(0, window.get(), [text] { common::messageBox(text); });
    }
    if (lock->state() == BookLock::State::Held)
        BookActivation::serve(folder, window.get());
    lock.release()->setParent(window.get()); // held as long as the window lives
    common::closeOnLogout(window.get());
    return window;
}

} // namespace phonebook

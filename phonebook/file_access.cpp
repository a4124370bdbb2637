/*
 * Reads and writes whole files through POSIX calls, with an empty error text standing for success.
 * Reading opens a path once, then judges and reads that one descriptor. Writing goes to a freshly
 * named temporary file, which is flushed before a rename puts it in place, so writeNewFile() has
 * to succeed before renameOver() is called. Stamps come from the open file, and the digest
 * gathered while writing equals the one plainFileContent() computes from the same bytes.
 */
#include "file_access.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace phonebook {
namespace {

FileStamp stampOf(const struct stat &status)
{
    // Seconds and nanoseconds merge into one number: 2 s and 5 ns become 2000000005.
    return {.exists = true,
            .device = quint64(status.st_dev),
            .inode = quint64(status.st_ino),
            .size = qint64(status.st_size),
            .modifiedNs = qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

QString tooLarge(qint64 limit) { return QStringLiteral("файл больше %1 МиБ").arg(limit >> 20); }

// Why an open file is not one to read, empty when it is.
QString unfitForReading(const struct stat &status, qint64 limit)
{
    if (QString kind = notAPlainFile(status); !kind.isEmpty())
        return kind;
    if (status.st_size > limit)
        return tooLarge(limit);
    return {};
}

// Reads to the end, or fails when the file grows past the limit meanwhile: room for one byte
// more than the limit tells a file of just the limit from one that goes on.
QString readToEnd(int fd, QByteArray &bytes, qint64 limit)
{
    // Counts the bytes read so far; the buffer may already be larger, since the caller sizes it
    // from fstat().
    qsizetype done = 0;
    for (;;) {
        // A full buffer must grow before the next read, because a read of zero bytes returns 0 and
        // would look like the end of the file. With a limit of 100 and 100 bytes read, it grows to
        // 101: a further byte means too large, a 0 means the file fits.
        if (done == bytes.size())
            bytes.resize(std::min<qint64>(limit + 1, done + (qint64(1) << 16)));
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return systemError();
        if (got == 0)
            break;
        done += got;
        if (done > limit)
            return tooLarge(limit);
    }
    // The file may have shrunk since it was measured, so the unused tail is cut off.
    bytes.truncate(done);
    return {};
}

// Gives a new file the owner, group and mode of the file it replaces, or the mode of a newly
// created file when there is none. Where the group cannot be kept, the group gets no access,
// so that the entries never become readable by more people than before.
QString takeOwnerAndMode(int fd, const QString &target)
{
    // When the old file cannot be examined, whatever the cause, the new one gets the mode of a
    // newly created file.
    struct stat old {};
    if (::stat(nativePath(target).constData(), &old) != 0)
        return ::fchmod(fd, creationMode()) == 0 ? QString() : systemError();
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return systemError();
    mode_t mode = old.st_mode & 0777;
    // An ordinary user may not give a file away, so a second attempt leaves the owner alone (uid
    // -1) and changes the group only. If that fails too, 0664 becomes 0604.
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, uid_t(-1), old.st_gid) != 0)
            mode &= ~mode_t(S_IRWXG);
    }
    // The mode comes last: until then the temporary file stays at 0600, so no wrong group gains
    // access in between.
    return ::fchmod(fd, mode) == 0 ? QString() : systemError();
}

// The digest that tells a file's contents: BLAKE2b-256, Qt's fastest (70 ms for the 40 MB of a
// million entries, where its SHA-256 takes 330 ms).
constexpr QCryptographicHash::Algorithm contentDigest = QCryptographicHash::Blake2b_256;

} // namespace

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Reads errno, so it has to run before any other call that may change it. In a return statement
// the text is built before local descriptors are closed.
QString systemError() { return systemError(errno); }

QString notAPlainFile(const struct stat &status)
{
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("это папка, а не файл");
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("это не обычный файл");
    return {};
}

QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

QString joinPath(const QString &folder, const QString &name)
{
    return QDir::toNativeSeparators(folder + u'/' + name);
}

QString folderOf(const QString &path) { return QFileInfo(path).path(); }

FileStamp linkStamp(const QString &path)
{
    struct stat status {};
    if (::lstat(nativePath(path).constData(), &status) != 0)
        return {};
    return stampOf(status);
}

FileStamp currentStamp(const QString &path)
{
    struct stat status {};
    if (::stat(nativePath(path).constData(), &status) != 0)
        return {};
    return stampOf(status);
}

// The number is forgotten even when close() fails, since Linux has released it by then and another
// thread may already hold it for a different file. The destructor then finds nothing to close.
int Descriptor::closeNow()
{
    const int result = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return result;
}

bool othersMayWrite(const QString &folder)
{
    struct stat status {};
    // A folder that cannot be examined counts as writable by others, the cautious answer. Mode
    // 0755 gives false; 0775 and 1777 give true.
    return ::stat(nativePath(folder).constData(), &status) != 0
           || (status.st_mode & (S_IWGRP | S_IWOTH | S_ISVTX)) != 0;
}

ReadResult readRegularFile(const QString &path, qint64 limit, Opening opening)
{
    ReadResult result;
    const bool mustBePlain = opening != Opening::FollowLinks;
    const int noLink = mustBePlain ? O_NOFOLLOW : 0;
    // O_NONBLOCK lets the open of a FIFO return without a writer, and O_NOCTTY keeps a terminal
    // from becoming the controlling one. O_NOFOLLOW concerns just the last part of the path; links
    // among its folders are still followed.
    Descriptor file(
        ::open(nativePath(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noLink));
    // A missing file leaves both error and stamp empty, so callers tell it from an empty file by
    // stamp.exists.
    if (file.get() < 0) {
        if (errno != ENOENT)
            result.error =
                errno == ELOOP && mustBePlain ? QStringLiteral("это символьная ссылка") : systemError();
        return result;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        result.error = systemError();
        return result;
    }
    result.error = unfitForReading(status, limit);
    if (result.error.isEmpty() && opening == Opening::OwnPlainFile && othersMayWrite(folderOf(path))) {
        // Files of the user and of root are accepted. A link count other than 1 means the file has
        // another name elsewhere, or 0 when it was deleted after being opened.
        result.foreign = (status.st_uid != ::geteuid() && status.st_uid != 0) || status.st_nlink != 1;
        if (result.foreign)
            result.error = QStringLiteral("файл владельца %1 (ссылок на него: %2) в папке, в которую могут "
                                          "писать другие")
                               .arg(status.st_uid)
                               .arg(status.st_nlink);
    }
    if (!result.error.isEmpty())
        return result;
    // The size has already passed the limit check, so this allocation is bounded by it.
    result.bytes.resize(status.st_size);
    result.error = readToEnd(file.get(), result.bytes, limit);
    // Partial contents are dropped on failure. The stamp is taken after the last read, so it
    // carries the size and time the file had then.
    if (!result.error.isEmpty())
        result.bytes.clear();
    else if (::fstat(file.get(), &status) == 0)
        result.stamp = stampOf(status);
    return result;
}

FileDigest plainFileContent(const QString &path, qint64 limit)
{
    const ReadResult file = readRegularFile(path, limit, Opening::OwnPlainFile);
    // A missing or unreadable file keeps size -1, which differs from the size 0 and real digest of
    // an empty file.
    if (!file.error.isEmpty() || !file.stamp.exists)
        return {};
    QCryptographicHash digest(contentDigest);
    digest.addData(file.bytes);
    return {file.bytes.size(), digest.result()};
}

LinkEnd followLinks(const QString &path)
{
    QString current = path;
    // The bound ends a cycle of links; 40 is also the Linux kernel's own limit.
    for (int depth = 0; depth < 40; ++depth) {
        // The link itself, opened once: its owner and its text come from this one open file.
        Descriptor link(::open(nativePath(current).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        // Anything that is not a link ends the walk, including a path where nothing exists yet.
        if (link.get() < 0 || ::fstat(link.get(), &status) != 0 || !S_ISLNK(status.st_mode))
            return {current};
        if (status.st_uid != ::geteuid() && status.st_uid != 0 && othersMayWrite(folderOf(current)))
            return {current, QStringLiteral("это символьная ссылка другого пользователя в папке, в которую "
                                            "могут писать другие, и по ней Абонентник не идёт")};
        std::array<char, 4096> buffer{};
        // An empty name makes readlinkat() read the link that the O_PATH descriptor refers to. The
        // text comes without a terminating zero, so its length is passed on.
        const ssize_t length = ::readlinkat(link.get(), "", buffer.data(), buffer.size() - 1);
        if (length <= 0)
            return {current};
        const QString text = QFile::decodeName(QByteArray(buffer.data(), length));
        // Not cleaned: ".." after a folder that is itself a link is the kernel's to resolve.
        current = QDir::isAbsolutePath(text) ? text : folderOf(current) + u'/' + text;
    }
    return {current};
}

// Flushes the folder's entries, not the contents of its files, which need their own fsync().
QString syncFolder(const QString &folder)
{
    Descriptor directory(::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0)
        return systemError();
    if (::fsync(directory.get()) != 0)
        return systemError();
    return {};
}

QString writeAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // write() may store fewer bytes than asked, so the loop goes on from where it stopped; an
        // interrupted call stored nothing and is repeated.
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return systemError();
        done += written;
    }
    return {};
}

// Read without changing the umask, since saves run beside other threads.
mode_t creationMode()
{
    // Initialised once even when threads race here; a later umask change goes unnoticed. The value
    // is octal: "Umask: 0027" gives 0666 & ~027 = 0640.
    static const mode_t mode = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("Umask:"))
                    return mode_t(0666 & ~std::strtoul(line.mid(6).trimmed().constData(), nullptr, 8));
        }
        return mode_t(0644);
    }();
    return mode;
}

Temporary createTemporary(const QString &prefix)
{
    // mkostemp() replaces the six X in place, so pattern holds the real name afterwards. The
    // caller takes over both the descriptor and the file.
    QByteArray pattern = nativePath(prefix) + "XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return {.error = systemError()};
    return {.path = QFile::decodeName(pattern), .fd = fd};
}

Written writeNewFile(const QString &prefix, const std::function<QString(const Sink &sink)> &writeContent,
                     const QString &ownerOf)
{
    Temporary temporary = createTemporary(prefix);
    if (!temporary.error.isEmpty())
        return {.error = temporary.error};
    Descriptor file(temporary.fd);
    // The path is set before anything can fail: after an error the temporary file is still on
    // disk, and the caller learns its name.
    Written result{.path = temporary.path};
    if (!ownerOf.isEmpty())
        result.error = takeOwnerAndMode(file.get(), ownerOf);
    QCryptographicHash digest(contentDigest);
    qint64 size = 0;
    // Refers to local variables, so writeContent() must not keep it after returning. The digest
    // covers bytes handed over, even if writing them fails, so it counts only when error is empty.
    const Sink sink = [&](QByteArrayView bytes) {
        digest.addData(bytes);
        size += bytes.size();
        return writeAll(file.get(), bytes);
    };
    if (result.error.isEmpty())
        result.error = writeContent(sink);
    // Must come before the rename; otherwise a crash could leave the final name on contents that
    // never reached the disk.
    if (result.error.isEmpty() && ::fsync(file.get()) != 0)
        result.error = systemError();
    struct stat status {};
    // Still valid after a rename within the file system, which keeps device, inode, size and
    // modification time.
    if (result.error.isEmpty() && ::fstat(file.get(), &status) == 0)
        result.stamp = stampOf(status);
    result.content = {size, digest.result()};
    // close() can report a late write error; an earlier error is kept because it names the first
    // cause.
    if (file.closeNow() != 0 && result.error.isEmpty())
        result.error = systemError();
    return result;
}

// Both paths have to be on one file system, or rename() fails. The replacement is atomic: others
// see the old file or the new one.
QString renameFile(const QString &from, const QString &to)
{
    return ::rename(nativePath(from).constData(), nativePath(to).constData()) == 0 ? QString()
                                                                                   : systemError();
}

QString renameOver(const QString &from, const QString &to)
{
    const QString reason = renameFile(from, to);
    // A reason from syncFolder() comes after the rename is done, so an error here does not mean
    // the old file is still in place.
    return reason.isEmpty() ? syncFolder(folderOf(to)) : reason;
}

} // namespace phonebook

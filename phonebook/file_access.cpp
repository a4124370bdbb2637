#include "file_access.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace phonebook {
namespace {

FileStamp stampOf(const struct stat &status)
{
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
    qsizetype done = 0;
    for (;;) {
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
    bytes.truncate(done);
    return {};
}

// Gives a new file the owner, group and mode of the file it replaces, or the mode of a newly
// created file when there is none. Where the group cannot be kept, the group gets no access,
// so that the entries never become readable by more people than before.
QString takeOwnerAndMode(int fd, const std::optional<Place> &target)
{
    struct stat old = {};
    if (!target || !target->folder.valid()
        || ::fstatat(target->folder.fd(), target->name.constData(), &old, AT_SYMLINK_NOFOLLOW) != 0)
        return ::fchmod(fd, creationMode()) == 0 ? QString() : systemError();
    struct stat now = {};
    if (::fstat(fd, &now) != 0)
        return systemError();
    mode_t mode = old.st_mode & 0777;
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, uid_t(-1), old.st_gid) != 0)
            mode &= ~mode_t(S_IRWXG);
    }
    return ::fchmod(fd, mode) == 0 ? QString() : systemError();
}

constexpr int mostLinks = 40; // as the kernel follows at most

// An entry of a folder opened once, without following it, and what it is.
struct Entry {
    Entry(const Folder &folder, const QByteArray &name)
        : fd(folder.valid() ? ::openat(folder.fd(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1)
    {
        opened = fd.get() >= 0 && ::fstat(fd.get(), &status) == 0;
    }

    Descriptor fd;
    struct stat status = {};
    bool opened = false;
};

// The text of a link opened as an entry of `folder`, or why it must not be followed.
struct LinkText {
    QByteArray text{};
    QString refused{};
};

LinkText readLink(const Folder &folder, const Entry &link)
{
    if (link.status.st_uid != ::geteuid() && link.status.st_uid != 0 && folder.othersMayWrite())
        return {{},
                QStringLiteral("это символьная ссылка другого пользователя в папке, в которую "
                               "могут писать другие, и по ней Абонентник не идёт")};
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlinkat(link.fd.get(), "", buffer.data(), buffer.size() - 1);
    if (length <= 0)
        return {{}, systemError()};
    return {QByteArray(buffer.data(), length), {}};
}

// Where a link's text leads, one folder at a time: each name on the way is opened without
// following it, and one that is a link is read and its text walked in its place.
class LinkWalk {
public:
    explicit LinkWalk(int &links) : links_(links) {}

    // The place `text` names, seen from `from`.
    LinkEnd walk(const Folder &from, const QByteArray &text)
    {
        QList<QByteArray> pending = text.split('/');
        Folder folder = from;
        QString shown = from.path();
        if (text.startsWith('/')) {
            pending.removeFirst();
            folder = Folder::open(QStringLiteral("/"));
            shown.clear();
        }
        while (pending.size() > 1) {
            const QByteArray name = pending.takeFirst();
            shown += u'/' + QFile::decodeName(name);
            if (name.isEmpty() || name == ".")
                continue;
            if (name == "..") {
                folder = Folder(folder.valid() ? ::openat(folder.fd(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                               : -1,
                                shown);
                continue;
            }
            Entry entry(folder, name);
            if (!entry.opened) // a folder not there: the file is not there either
                return {{Folder(-1, shown), pending.join('/')}};
            if (S_ISDIR(entry.status.st_mode)) {
                folder = Folder(entry.fd.release(), shown);
                continue;
            }
            if (!S_ISLNK(entry.status.st_mode))
                return {{folder, name}, systemError(ENOTDIR)};
            if (++links_ > mostLinks)
                return {{folder, name}, systemError(ELOOP)};
            const LinkText link = readLink(folder, entry);
            if (!link.refused.isEmpty())
                return {{folder, name}, link.refused};
            // The link's own text first, then what was left after it.
            LinkEnd reached = walk(folder, link.text + '/');
            if (!reached.refused.isEmpty() || !reached.target.folder.valid())
                return reached;
            folder = reached.target.folder;
            shown = folder.path();
        }
        const QByteArray last = pending.constFirst();
        return {{folder, last.isEmpty() ? QByteArray(".") : last}};
    }

private:
    int &links_;
};

// The digest that tells a file's contents: BLAKE2b-256, Qt's fastest (70 ms for the 40 MB of a
// million entries, where its SHA-256 takes 330 ms).
constexpr QCryptographicHash::Algorithm contentDigest = QCryptographicHash::Blake2b_256;

} // namespace

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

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

FileStamp linkStamp(const Place &place)
{
    struct stat status = {};
    if (!place.folder.valid()
        || ::fstatat(place.folder.fd(), place.name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    return stampOf(status);
}

FileStamp currentStamp(const QString &path)
{
    struct stat status = {};
    if (::stat(nativePath(path).constData(), &status) != 0)
        return {};
    return stampOf(status);
}

int Descriptor::closeNow()
{
    const int result = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return result;
}

Folder::Folder(int fd, QString path)
    : fd_(std::make_shared<Descriptor>(fd)), path_(std::move(path)), error_(errno)
{
}

Folder Folder::open(const QString &path)
{
    return Folder(::open(nativePath(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC), path);
}

QString Folder::pathOf(const QByteArray &name) const { return joinPath(path_, QFile::decodeName(name)); }

bool Folder::othersMayWrite() const
{
    struct stat status = {};
    return ::fstat(fd(), &status) != 0 || (status.st_mode & (S_IWGRP | S_IWOTH | S_ISVTX)) != 0;
}

bool Folder::sameAs(const Folder &other) const
{
    struct stat mine = {};
    struct stat theirs = {};
    return ::fstat(fd(), &mine) == 0 && ::fstat(other.fd(), &theirs) == 0 && mine.st_dev == theirs.st_dev
           && mine.st_ino == theirs.st_ino;
}

QList<QByteArray> Folder::names() const
{
    QList<QByteArray> found;
    const int listed = valid() ? ::openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR *entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!entries) {
        Descriptor unused(listed);
        return found;
    }
    while (const dirent *entry = ::readdir(entries))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            found.append(QByteArray(entry->d_name));
    ::closedir(entries);
    return found;
}

QString Folder::sync() const
{
    // An O_PATH descriptor cannot be flushed: the folder is opened for reading through it.
    const Descriptor directory(valid() ? ::openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
    if (directory.get() < 0)
        return systemError(valid() ? errno : error_);
    if (::fsync(directory.get()) != 0)
        return systemError();
    return {};
}

ReadResult readRegularFile(const Place &place, qint64 limit, Opening opening)
{
    ReadResult result;
    if (!place.folder.valid()) {
        if (place.folder.error() != ENOENT)
            result.error = systemError(place.folder.error());
        return result;
    }
    const bool mustBePlain = opening != Opening::FollowLinks;
    const int noLink = mustBePlain ? O_NOFOLLOW : 0;
    Descriptor file(::openat(place.folder.fd(), place.name.constData(),
                             O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noLink));
    if (file.get() < 0) {
        if (errno != ENOENT)
            result.error =
                errno == ELOOP && mustBePlain ? QStringLiteral("это символьная ссылка") : systemError();
        return result;
    }
    struct stat status = {};
    if (::fstat(file.get(), &status) != 0) {
        result.error = systemError();
        return result;
    }
    result.error = unfitForReading(status, limit);
    if (result.error.isEmpty() && opening == Opening::OwnPlainFile && place.folder.othersMayWrite()) {
        result.foreign = (status.st_uid != ::geteuid() && status.st_uid != 0) || status.st_nlink != 1;
        if (result.foreign)
            result.error = QStringLiteral("файл владельца %1 (ссылок на него: %2) в папке, в которую могут "
                                          "писать другие")
                               .arg(status.st_uid)
                               .arg(status.st_nlink);
    }
    if (!result.error.isEmpty())
        return result;
    result.bytes.resize(status.st_size);
    result.error = readToEnd(file.get(), result.bytes, limit);
    if (!result.error.isEmpty())
        result.bytes.clear();
    else if (::fstat(file.get(), &status) == 0)
        result.stamp = stampOf(status);
    return result;
}

ReadResult readRegularFile(const QString &path, qint64 limit, Opening opening)
{
    return readRegularFile(Place{Folder::open(folderOf(path)), nativePath(QFileInfo(path).fileName())}, limit,
                           opening);
}

FileDigest plainFileContent(const Place &place, qint64 limit)
{
    const ReadResult file = readRegularFile(place, limit, Opening::OwnPlainFile);
    if (!file.error.isEmpty() || !file.stamp.exists)
        return {};
    QCryptographicHash digest(contentDigest);
    digest.addData(file.bytes);
    return {file.bytes.size(), digest.result()};
}

LinkEnd followLinks(const Place &file)
{
    Place current = file;
    int links = 0;
    for (;;) {
        // The link itself, opened once: its owner and its text come from this one open file.
        const Entry link(current.folder, current.name);
        if (!link.opened || !S_ISLNK(link.status.st_mode))
            return {current};
        if (++links > mostLinks)
            return {current, systemError(ELOOP)};
        const LinkText text = readLink(current.folder, link);
        if (!text.refused.isEmpty())
            return {current, text.refused};
        LinkEnd reached = LinkWalk(links).walk(current.folder, text.text);
        if (!reached.refused.isEmpty() || !reached.target.folder.valid())
            return reached;
        current = reached.target;
    }
}

QString writeAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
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

Temporary createTemporary(const Folder &folder, const QByteArray &prefix)
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    if (!folder.valid())
        return {.error = systemError(folder.error())};
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = prefix;
        for (int i = 0; i < 6; ++i)
            name += letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))];
        const int fd =
            ::openat(folder.fd(), name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return {.place = {folder, name}, .fd = fd};
        if (errno != EEXIST)
            break;
    }
    return {.error = systemError()};
}

Written writeNewFile(const Folder &folder, const QByteArray &prefix,
                     const std::function<QString(const Sink &sink)> &writeContent,
                     const std::optional<Place> &ownerOf)
{
    Temporary temporary = createTemporary(folder, prefix);
    if (!temporary.error.isEmpty())
        return {.error = temporary.error};
    Descriptor file(temporary.fd);
    Written result{.place = temporary.place};
    if (ownerOf)
        result.error = takeOwnerAndMode(file.get(), ownerOf);
    QCryptographicHash digest(contentDigest);
    qint64 size = 0;
    const Sink sink = [&](QByteArrayView bytes) {
        digest.addData(bytes);
        size += bytes.size();
        return writeAll(file.get(), bytes);
    };
    if (result.error.isEmpty())
        result.error = writeContent(sink);
    if (result.error.isEmpty() && ::fsync(file.get()) != 0)
        result.error = systemError();
    struct stat status = {};
    if (result.error.isEmpty() && ::fstat(file.get(), &status) == 0)
        result.stamp = stampOf(status);
    result.content = {size, digest.result()};
    if (file.closeNow() != 0 && result.error.isEmpty())
        result.error = systemError();
    return result;
}

QString renameFile(const Place &from, const Place &to)
{
    if (!from.folder.valid() || !to.folder.valid())
        return systemError(from.folder.valid() ? to.folder.error() : from.folder.error());
    return ::renameat(from.folder.fd(), from.name.constData(), to.folder.fd(), to.name.constData()) == 0
               ? QString()
               : systemError();
}

QString renameOver(const Place &from, const Place &to)
{
    const QString reason = renameFile(from, to);
    return reason.isEmpty() ? to.folder.sync() : reason;
}

QString removeFile(const Place &place)
{
    if (!place.folder.valid() || ::unlinkat(place.folder.fd(), place.name.constData(), 0) == 0
        || errno == ENOENT)
        return {};
    return systemError();
}

} // namespace phonebook

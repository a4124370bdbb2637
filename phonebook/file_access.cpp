/*
 * Reads, writes, stamps and renames files through folders held open by descriptor, so that a later
 * step acts in the folder an earlier one reached even if its path has changed. Reading opens a
 * name in such a folder, checks the open descriptor for type, size and owner, then reads it in
 * parallel pieces and finishes in order. Writing creates a private temporary file, streams content
 * through a digest into it and flushes it; the caller then moves it into place with renameOver().
 * walkPath() and walkOn() share one loop that resolves names by hand and records what it passed.
 * Failures come back as text taken from errno, where an empty string means success.
 */
#include "file_access.h"

#include "side_by_side.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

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

// The shift divides by 1048576 and rounds down, so a limit of 41943040 bytes is shown as 40.
QString tooLarge(qint64 limit) { return QStringLiteral("файл больше %1 МиБ").arg(limit >> 20); }

// Why an open file is not one to read, empty when it is.
QString unfitForReading(const struct stat &status, qint64 limit)
{
    // The type comes first because a size says nothing useful about a FIFO or a device.
    if (QString kind = notAPlainFile(status); !kind.isEmpty())
        return kind;
    if (status.st_size > limit)
        return tooLarge(limit);
    return {};
}

// How many of the first bytes.size() bytes of the file are read into `bytes`, in pieces side by
// side, up to the first piece that comes short (the file shrank) or fails.
qsizetype readAhead(int fd, QByteArray &bytes)
{
    // The raw pointer is taken once, before the pieces start: a non-const data() inside them could
    // detach the array while others write to it.
    char *const data = bytes.data();
    const qsizetype size = bytes.size();
    const int pieces = piecesFor(size);
    // Neighbouring pieces share a bound, so they neither overlap nor leave a gap: 10 bytes in 3
    // pieces start at 0, 3 and 6, and the last ends at 10.
    const auto start = [size, pieces](int piece) { return size * piece / pieces; };
    // Each piece counts in its own element, so the counts need no lock.
    std::vector<qsizetype> done(pieces);
    sideBySide(pieces, [&](int piece) {
        const qsizetype from = start(piece);
        const qsizetype to = start(piece + 1);
        while (from + done[piece] < to) {
            const qsizetype at = from + done[piece];
            // pread() takes its own offset and leaves the descriptor's position alone, which lets
            // several pieces read from one descriptor.
            const ssize_t got = ::pread(fd, data + at, to - at, at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done[piece] += got;
        }
    });
    qsizetype read = 0;
    // Adds pieces only while the bytes before them are complete. With starts 0, 3 and 6 and counts
    // 3, 2 and 4, the sum goes to 3, then 5; 5 is not 6, so the third piece is left out and its
    // bytes are read again.
    for (int piece = 0; piece < pieces && read == start(piece); ++piece)
        read += done[piece];
    return read;
}

// Reads to the end, or fails when the file grows past the limit meanwhile: room for one byte
// more than the limit tells a file of just the limit from one that goes on. The size the file
// had when opened is read ahead in pieces; whatever they did not read, and what follows, is read
// on in order, which also meets again any fault a piece met.
QString readToEnd(int fd, QByteArray &bytes, qint64 limit)
{
    qsizetype done = readAhead(fd, bytes);
    // The position is still where it was before the read-ahead, so read() must be sent to the
    // first byte not yet counted.
    if (::lseek(fd, done, SEEK_SET) < 0)
        return systemError();
    for (;;) {
        // A full buffer grows by 64 KiB, but to no more than limit + 1. Since `done` is at most
        // the limit here, there is room for at least one byte, and a result of 0 below really
        // means the end. With a limit of 100, a file of 100 bytes gets a buffer of 101 and reads 0
        // more; one byte more makes 101 and is refused.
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
    // Cuts off the unused room, left by the last growth or by a file that shrank after it was
    // opened.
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
    // Only the permission bits are carried over; set-user-ID, set-group-ID and sticky bits are
    // dropped.
    mode_t mode = old.st_mode & 0777;
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        // Giving a file to another owner usually needs privileges, so the second try keeps the
        // owner and changes the group alone. If that fails too, the group bits go: 0640 becomes
        // 0600.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, uid_t(-1), old.st_gid) != 0)
            mode &= ~mode_t(S_IRWXG);
    }
    // The mode is set last, so the file is not opened to a group before its ownership is settled.
    return ::fchmod(fd, mode) == 0 ? QString() : systemError();
}

constexpr int mostLinks = 40; // as the kernel follows at most

// An entry of a folder opened once, without following it, and what it is.
struct Entry {
    // O_PATH with O_NOFOLLOW gives a descriptor of a symlink itself, and reaches a FIFO or device
    // without really opening it. The status then describes the very object that is held.
    Entry(const Folder &folder, const QByteArray &name)
        : fd(folder.valid() ? ::openat(folder.fd(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1)
    {
        opened = fd.get() >= 0 && ::fstat(fd.get(), &status) == 0;
    }

    Descriptor fd;
    struct stat status = {};
    bool opened = false;
};

// Whether the user is the only member of a group: the only account whose primary group it is,
// and its only listed member, as Debian's secure shell counts it.
bool groupHasOnlyUser(gid_t group, uid_t user)
{
    static std::mutex accounts; // getpwent() walks one list for the whole process
    const std::lock_guard guard(accounts);
    struct group entry = {};
    struct group *found = nullptr;
    std::array<char, 16384> buffer{};
    // A group that is unknown, or whose entry does not fit the buffer, counts as shared.
    if (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    // An account that has the group as its primary one and is also listed in it counts twice,
    // which does no harm: only zero or not matters.
    int members = 0;
    bool others = false;
    QByteArray userName;
    ::setpwent();
    while (const passwd *account = ::getpwent()) {
        if (account->pw_uid == user)
            userName = account->pw_name;
        if (account->pw_gid == group) {
            ++members;
            others = others || account->pw_uid != user;
        }
    }
    ::endpwent();
    // Listed members are known by name only, so they are compared with the name found above. If
    // the user has no account, that name is empty and a listed member counts as another.
    for (char **member = found->gr_mem; *member; ++member) {
        ++members;
        others = others || userName != *member;
    }
    // A group without known members is not taken to be the user's own.
    return members > 0 && !others;
}

PathEntry entryOf(const struct stat &status, PathEntry::Kind kind, QString path, int folder)
{
    // The accounts are searched only for folders the group may write to, since groupHasOnlyUser()
    // goes through the whole list each time.
    const bool groupMayWrite = kind == PathEntry::Kind::Folder && (status.st_mode & S_IWGRP) != 0;
    return {kind,
            std::move(path),
            status.st_uid,
            status.st_mode,
            groupMayWrite && groupHasOnlyUser(status.st_gid, ::geteuid()),
            folder};
}

// How a folder the walk is in is shown: "/" as nothing, so that its names read "/name".
QString shownFolder(const Walk &walk, int entry) { return entry == 0 ? QString() : walk.way[entry].path; }

// Walks the names `pending` on from where `walk` is, one at a time: each name is opened without
// following it and looked at on the open entry; a link is read from that same open entry and
// its text walked in its place, from "/" or from the link's own folder.
void walkNames(Walk &walk, QList<QByteArray> pending)
{
    // For "/a/b", where b is a link to "../c", the names are "", "a", "b". Folder a is entered, b
    // is replaced by ".." and "c", ".." returns to "/" and c is looked up there. The way then
    // holds "/", "/a", "/a/b" and "/c".
    while (!pending.isEmpty()) {
        const QByteArray name = pending.takeFirst();
        const bool last = pending.isEmpty();
        // This is a reference, so assigning to it below moves the walk itself on.
        Folder &folder = walk.end.folder;
        walk.end.name = last ? name : QByteArray();
        // Empty names come from leading, doubled or trailing slashes. A trailing one is the last
        // name, which is how "/a/" ends at "." inside a.
        if (name.isEmpty() || name == ".") {
            walk.end.name = ".";
            continue;
        }
        if (name == "..") {
            // The first entry, "/", is never dropped, so ".." at the top stays there.
            if (walk.folders.size() > 1)
                walk.folders.removeLast();
            folder = Folder(::openat(folder.fd(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC),
                            shownFolder(walk, walk.folders.constLast()));
            walk.end.name = ".";
            continue;
        }
        const QString shown = folder.pathOf(name);
        Entry entry(folder, name);
        const int in = walk.folders.constLast();
        if (!entry.opened) { // not there: nor is anything after it
            walk.way.append({.kind = PathEntry::Kind::Missing, .path = shown, .folder = in});
            // A missing last name leaves the valid folder and the name, where a file can still be
            // created. A missing name further up gives an invalid folder and the rest as text:
            // without x, "/a/x/b/c" ends in folder "/a/x" with the name "b/c".
            if (!last)
                walk.end = {Folder(-1, shown), pending.join('/')};
            return;
        }
        const mode_t type = entry.status.st_mode & S_IFMT;
        const PathEntry::Kind kind = type == S_IFDIR   ? PathEntry::Kind::Folder
                                     : type == S_IFLNK ? PathEntry::Kind::Link
                                                       : PathEntry::Kind::File;
        walk.way.append(entryOf(entry.status, kind, shown, in));
        // The name is put back because it was cleared above when more names were to follow. The
        // entry that stopped the walk is already in the way.
        const auto stop = [&](int error) {
            walk.refused = systemError(error);
            walk.end.name = name;
        };
        if (kind == PathEntry::Kind::Link) {
            // The count lives in the walk, so walkOn() continues it. The 40th link is still
            // followed and the 41st is refused.
            if (++walk.links > mostLinks)
                return stop(ELOOP);
            std::array<char, 4096> text{};
            // The empty name makes readlinkat() read the link the descriptor holds, not whatever
            // now has its name. The text is not zero-terminated, so its length is passed on.
            const ssize_t length = ::readlinkat(entry.fd.get(), "", text.data(), text.size() - 1);
            if (length <= 0)
                return stop(errno);
            const QByteArray target(text.data(), length);
            // An absolute target starts again from "/", whose entry is number 0 of the way; the
            // entries passed so far stay recorded.
            if (target.startsWith('/')) {
                folder = Folder::open(QStringLiteral("/")).shownAs({});
                walk.folders = {0};
            }
            // The link's names go before those still to come: text "x/y" with "z" left gives x, y,
            // z. If the link was the last name, its own last name now becomes the last.
            pending = target.split('/') + pending;
            continue;
        }
        // The last entry is not entered even if it is a folder: the walk ends at its name in the
        // folder that holds it.
        if (last)
            return;
        if (kind != PathEntry::Kind::Folder)
            return stop(ENOTDIR);
        // The descriptor that was just examined becomes the folder, with no second lookup by name
        // in between. `folders` gets the index of the entry appended above.
        folder = Folder(entry.fd.release(), shown);
        walk.folders.append(int(walk.way.size()) - 1);
    }
}

// A digest of bytes handed over a piece at a time. XXH3-128 takes 2.3 ms for 40 MiB, about the
// files of a million entries, where Qt's BLAKE2b-256 takes 70 ms.
class Digester {
public:
    // Exactly one of the two members is set here, and add() and result() choose by whether
    // blake2b_ is.
    explicit Digester(DigestKind kind)
    {
        if (kind == DigestKind::Blake2b_256) {
            blake2b_.emplace(QCryptographicHash::Blake2b_256);
            return;
        }
        xxh3_.reset(XXH3_createState());
        Q_CHECK_PTR(xxh3_.get());
        // A newly created state must be reset before bytes are added to it.
        XXH3_128bits_reset(xxh3_.get());
    }

    void add(QByteArrayView bytes)
    {
        if (blake2b_)
            blake2b_->addData(bytes);
        else
            XXH3_128bits_update(xxh3_.get(), bytes.data(), size_t(bytes.size()));
    }

    QByteArray result() const
    {
        if (blake2b_)
            return blake2b_->result();
        // The canonical form has a fixed byte order, so stored digests compare equal whatever the
        // machine's own order.
        XXH128_canonical_t canonical;
        XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(xxh3_.get()));
        return QByteArray(reinterpret_cast<const char *>(canonical.digest), sizeof canonical.digest);
    }

private:
    struct FreeState {
        void operator()(XXH3_state_t *state) const { XXH3_freeState(state); }
    };
    std::optional<QCryptographicHash> blake2b_{};
    std::unique_ptr<XXH3_state_t, FreeState> xxh3_{};
};

} // namespace

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Call it right after the failing call, before another one can overwrite errno.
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

// An empty folder gives "/name", while "/" would give "//name"; this is why walks show the root by
// an empty path.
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
    // The descriptor is forgotten even when close() fails, since Linux has freed its number by
    // then and a second close could hit a file opened by another thread. The result is kept for
    // writers, who may learn of a write error only here.
    const int result = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return result;
}

// Copies share one descriptor, which closes with the last of them. errno is stored on success too,
// so error() means something only when valid() is false.
Folder::Folder(int fd, QString path)
    : fd_(std::make_shared<Descriptor>(fd)), path_(std::move(path)), error_(errno)
{
}

Folder Folder::open(const QString &path)
{
    return Folder(::open(nativePath(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC), path);
}

Folder Folder::shownAs(const QString &path) const
{
    Folder shown = *this;
    shown.path_ = path;
    return shown;
}

QString Folder::pathOf(const QByteArray &name) const { return joinPath(path_, QFile::decodeName(name)); }

bool Folder::othersMayWrite() const
{
    struct stat status = {};
    // Mode 0755 gives false; 0775 and 01777 give true.
    return ::fstat(fd(), &status) != 0 || (status.st_mode & (S_IWGRP | S_IWOTH | S_ISVTX)) != 0;
}

bool Folder::sameAs(const Folder &other) const
{
    struct stat mine = {};
    struct stat theirs = {};
    // Inode numbers are unique only within one device, so both are compared. A folder that is not
    // valid equals none, not even itself.
    return ::fstat(fd(), &mine) == 0 && ::fstat(other.fd(), &theirs) == 0 && mine.st_dev == theirs.st_dev
           && mine.st_ino == theirs.st_ino;
}

QList<QByteArray> Folder::names() const
{
    QList<QByteArray> found;
    // An O_PATH descriptor cannot be listed, so the folder is opened again for reading through it.
    const int listed = valid() ? ::openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR *entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!entries) {
        // fdopendir() takes the descriptor over only when it succeeds; otherwise it is closed
        // here. A folder that cannot be listed gives an empty list.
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
    // O_NONBLOCK keeps the open from waiting for a writer on a FIFO, and O_NOCTTY keeps a terminal
    // from becoming the controlling one; the type is known only afterwards.
    Descriptor file(::openat(place.folder.fd(), place.name.constData(),
                             O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noLink));
    if (file.get() < 0) {
        // With O_NOFOLLOW, ELOOP means that the name itself is a link; without it, the links form
        // a loop or are too many.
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
        // Files of the user and of root are accepted, provided they have exactly one link. In a
        // folder of mode 01777, the user's own file with 2 links is foreign.
        result.foreign = (status.st_uid != ::geteuid() && status.st_uid != 0) || status.st_nlink != 1;
        if (result.foreign)
            result.error = QStringLiteral("файл владельца %1 (ссылок на него: %2) в папке, в которую могут "
                                          "писать другие")
                               .arg(status.st_uid)
                               .arg(status.st_nlink);
    }
    if (!result.error.isEmpty())
        return result;
    // The size was checked against the limit above, so this allocation is bounded. It also tells
    // readToEnd() how much to read ahead.
    result.bytes.resize(status.st_size);
    result.error = readToEnd(file.get(), result.bytes, limit);
    // A failed read hands out no partial content. The stamp is taken from the same descriptor
    // after the last read.
    if (!result.error.isEmpty())
        result.bytes.clear();
    else if (::fstat(file.get(), &status) == 0)
        result.stamp = stampOf(status);
    return result;
}

ReadResult readRegularFile(const QString &path, qint64 limit, Opening opening)
{
    // The folder part is opened following links whatever `opening` says; the stricter kinds apply
    // to the last name.
    return readRegularFile(Place{Folder::open(folderOf(path)), nativePath(QFileInfo(path).fileName())}, limit,
                           opening);
}

FileDigest plainFileContent(const Place &place, qint64 limit, std::optional<DigestKind> digest)
{
    const ReadResult file = readRegularFile(place, limit, Opening::OwnPlainFile);
    // A missing file is no error to readRegularFile(), so the stamp is checked as well. An empty
    // file gives size 0, unlike the -1 of one that could not be read.
    if (!file.error.isEmpty() || !file.stamp.exists)
        return {};
    if (!digest)
        return {file.bytes.size(), {}};
    Digester digester(*digest);
    digester.add(file.bytes);
    return {file.bytes.size(), digester.result()};
}

Walk walkPath(const QString &path)
{
    Walk walk;
    walk.end.folder = Folder::open(QStringLiteral("/")).shownAs({});
    struct stat root = {};
    if (::fstat(walk.end.folder.fd(), &root) != 0) {
        walk.refused = systemError();
        return walk;
    }
    // The root lies in no other entry, hence the folder index -1.
    walk.way.append(entryOf(root, PathEntry::Kind::Folder, QStringLiteral("/"), -1));
    walk.folders = {0};
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path;
    walkNames(walk, nativePath(absolute).split('/'));
    return walk;
}

Walk walkOn(Walk walk, const QByteArray &name)
{
    // `name` is walked as a single name and is not split at slashes. After a refused walk or in an
    // invalid folder only the end's name changes, so the earlier reason stays.
    if (walk.refused.isEmpty() && walk.end.folder.valid())
        walkNames(walk, {name});
    else
        walk.end.name = name;
    return walk;
}

QString writeAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than it is given, so the loop goes on from where it
        // stopped.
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
    // The value is worked out on the first call and kept, so a later change of the umask is not
    // seen.
    static const mode_t mode = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            // The line holds the mask in octal: "Umask:" followed by 0022 gives 0666 & ~0022 =
            // 0644, and 0077 gives 0600.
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
        // The array's size counts the closing zero, so 1 is taken off; bounded() excludes its
        // upper bound, which leaves the 62 letters and digits.
        for (int i = 0; i < 6; ++i)
            name += letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))];
        const int fd =
            ::openat(folder.fd(), name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return {.place = {folder, name}, .fd = fd};
        // Only a name already taken is worth another try; other faults would meet the next name
        // too.
        if (errno != EEXIST)
            break;
    }
    return {.error = systemError()};
}

Written writeNewFile(const Folder &folder, const QByteArray &prefix, DigestKind digest,
                     const std::function<QString(const Sink &sink)> &writeContent,
                     const std::optional<Place> &ownerOf)
{
    Temporary temporary = createTemporary(folder, prefix);
    if (!temporary.error.isEmpty())
        return {.error = temporary.error};
    Descriptor file(temporary.fd);
    // The place is set from here on, so that even after an error the caller knows which file was
    // left and can remove it.
    Written result{.place = temporary.place};
    if (ownerOf)
        result.error = takeOwnerAndMode(file.get(), ownerOf);
    Digester digester(digest);
    qint64 size = 0;
    const Sink sink = [&](QByteArrayView bytes) {
        // Bytes are digested and counted before they are written, so `content` describes the file
        // only when `error` is empty.
        digester.add(bytes);
        size += bytes.size();
        return writeAll(file.get(), bytes);
    };
    if (result.error.isEmpty())
        result.error = writeContent(sink);
    // This flushes the file itself; its name becomes durable with Folder::sync(), as in
    // renameOver().
    if (result.error.isEmpty() && ::fsync(file.get()) != 0)
        result.error = systemError();
    struct stat status = {};
    // Taken after the last write. A rename changes neither inode, size nor modification time, so
    // the stamp still fits the file in its final place.
    if (result.error.isEmpty() && ::fstat(file.get(), &status) == 0)
        result.stamp = stampOf(status);
    result.content = {size, digester.result()};
    // closeNow() stands first in the condition so that the file is closed in any case, while an
    // earlier error is kept over this one.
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
    // An error may also come from the sync, when the rename has already happened: a reason here
    // does not mean that the old file is still in place.
    return reason.isEmpty() ? to.folder.sync() : reason;
}

QString removeFile(const Place &place)
{
    // An invalid folder counts as success, like a missing file. Without flags, unlinkat() does not
    // remove folders.
    if (!place.folder.valid() || ::unlinkat(place.folder.fd(), place.name.constData(), 0) == 0
        || errno == ENOENT)
        return {};
    return systemError();
}

} // namespace phonebook

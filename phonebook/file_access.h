#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include "path_trust.h"

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <sys/types.h>

// The system calls the phone book's data files are read and written with: descriptors that
// close themselves, reads that never block on a FIFO or device, whole files written beside the
// file they replace, and walks along paths that describe every entry they pass.
namespace phonebook {

// Which file a path names on disk, as far as a later look can tell whether it was replaced or
// rewritten by someone else.
struct FileStamp {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;

    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// How a file's bytes are digested: XXH3-128 in its canonical (big-endian) form, or BLAKE2b-256.
// The digest only tells the user's complete files from incomplete or other ones in folders only
// the user controls (see path_trust.h), where nobody chooses colliding contents, so a fast
// non-cryptographic hash is enough.
enum class DigestKind { Xxh3_128, Blake2b_256 };
// The bytes of a digest of that kind.
constexpr qsizetype digestSize(DigestKind kind) { return kind == DigestKind::Xxh3_128 ? 16 : 32; }

// What a file holds, as far as a later look can tell it from any other contents: its size and
// a digest of its bytes. Unlike a device and inode, it survives a copy, a move and a mount
// elsewhere.
struct FileDigest {
    qint64 size = -1;    // none
    QByteArray digest{}; // none when it is told by its size alone

    friend bool operator==(const FileDigest &, const FileDigest &) = default;
};

QString systemError(int error);
QString systemError();
// Why an open file is not a plain file (a folder, a FIFO, a device ...), empty when it is.
QString notAPlainFile(const struct stat &status);
QByteArray nativePath(const QString &path);
QString joinPath(const QString &folder, const QString &name);
QString folderOf(const QString &path);

// The file a path leads to, following symlinks.
FileStamp currentStamp(const QString &path);

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { closeNow(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    int closeNow();
    // Hands the descriptor over to the caller, who closes it.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// A folder held open (an O_PATH descriptor) and the path it is shown by. What is done to a name
// in it is done in that very folder, whatever becomes of the path that led there meanwhile.
class Folder {
public:
    Folder() = default;
    // Takes `fd`; when it is -1, the folder could not be reached for the reason in errno.
    Folder(int fd, QString path);
    // The folder at `path`, following symlinks: one the program chose, not one a link led to.
    static Folder open(const QString &path);
    // The same folder, shown by another path.
    Folder shownAs(const QString &path) const;

    bool valid() const { return fd_ && fd_->get() >= 0; }
    int fd() const { return fd_ ? fd_->get() : -1; }
    int error() const { return error_; } // why it could not be reached
    const QString &path() const { return path_; }
    QString pathOf(const QByteArray &name) const;
    // Whether others than the user may add, remove or rename its entries: it is writable by the
    // group or by others, or sticky (or it cannot be looked at).
    bool othersMayWrite() const;
    bool sameAs(const Folder &other) const;
    // The names it holds, but for "." and "..".
    QList<QByteArray> names() const;
    // Makes the creations, renames and removals done in it durable.
    QString sync() const;

private:
    std::shared_ptr<Descriptor> fd_{};
    QString path_{};
    int error_ = ENOENT;
};

// A name in a folder held open.
struct Place {
    Folder folder{};
    QByteArray name{};

    QString path() const { return folder.pathOf(name); }
    Place beside(const QByteArray &other) const { return {folder, other}; }
    bool operator==(const Place &other) const { return name == other.name && folder.sameAs(other.folder); }
};

// The file a place names, without following a symlink; no stamp when there is none.
FileStamp linkStamp(const Place &place);

// Reads at most `limit` bytes of a regular file, without ever blocking on a FIFO or device:
// the type is checked on the open descriptor, so a file swapped in between cannot slip past.
// A missing file (or one in a missing folder) is empty and has no stamp.
enum class Opening {
    FollowLinks,
    NoLink,       // a symlink is an error
    OwnPlainFile, // also, in a folder others may write to, a file another user owns or one
                  // with other links is not read (`foreign`)
};
struct ReadResult {
    QByteArray bytes{};
    FileStamp stamp{};
    QString error{};
    bool foreign = false;
};
ReadResult readRegularFile(const Place &place, qint64 limit, Opening opening = Opening::FollowLinks);
ReadResult readRegularFile(const QString &path, qint64 limit, Opening opening = Opening::FollowLinks);

// What a plain file holds, read as Opening::OwnPlainFile reads it, with a digest of the kind
// asked (none when none is); no size when it cannot be read so.
FileDigest plainFileContent(const Place &place, qint64 limit, std::optional<DigestKind> digest);

// A walk along a path one name at a time from "/", as the kernel resolves it but with every
// entry on the way opened without following it and looked at on the open entry: each link's
// owner and text come from that one open link, resolved from "/" or from the link's own folder,
// at most 40 links in all, and ".." goes up from the folder reached. So the entries the walk
// describes are the ones it went through, whatever is renamed or swapped meanwhile. A link
// to a file that does not exist yet ends at the place the file will have; one through a folder
// that does not exist ends at a place whose folder is not valid.
struct Walk {
    Place end{};            // the last name, in the folder reached
    QList<PathEntry> way{}; // every entry passed, from "/"
    QString refused{};      // why the walk could not go on: a loop of links, a file as a folder
    QList<int> folders{};   // the entries of the folders the walk is in, "/" first
    int links = 0;

    // The entry of the folder reached.
    int folder() const { return folders.constLast(); }
};
// Walks `path`, following every link, the last name's too; a path ending in "/" ends at the
// folder it names, the place ".".
Walk walkPath(const QString &path);
// Goes on from the folder where `walk` ended to `name` in it.
Walk walkOn(Walk walk, const QByteArray &name);

QString writeAll(int fd, QByteArrayView bytes);

// The mode bits a new file gets from the process's umask, read once.
mode_t creationMode();

// A new file in `folder` under a name of `prefix` and six random letters and digits that no
// entry had (created exclusively, so never one a neighbour made first), readable by the owner
// alone.
struct Temporary {
    Place place{};
    int fd = -1;
    QString error{};
};
Temporary createTemporary(const Folder &folder, const QByteArray &prefix);

// Writes a whole new file as createTemporary() makes it, its bytes handed by writeContent() to
// the sink it gets (each returns why it could not write them, empty when it did), digested as
// they are written, and waits until it is on disk; with `ownerOf`, it first takes that file's
// owner, group and mode.
struct Written {
    Place place{};
    FileStamp stamp{};
    FileDigest content{};
    QString error{};
};
using Sink = std::function<QString(QByteArrayView bytes)>;
Written writeNewFile(const Folder &folder, const QByteArray &prefix, DigestKind digest,
                     const std::function<QString(const Sink &sink)> &writeContent,
                     const std::optional<Place> &ownerOf = std::nullopt);

// Renames a file over another in the same folder or another; why it could not, empty when it did.
QString renameFile(const Place &from, const Place &to);

// Renames a file over another and makes the rename durable.
QString renameOver(const Place &from, const Place &to);

// Removes a file; why it could not, empty when it did or when it was gone.
QString removeFile(const Place &place);

} // namespace phonebook

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

// The system calls the phone book's data files are read and written with: descriptors that
// close themselves, reads that never block on a FIFO or device, whole files written beside the
// file they replace, and the links the phone book agrees to follow.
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

    // The same file of the same size, whenever it was last changed.
    bool sameFile(const FileStamp &other) const
    {
        return exists && other.exists && device == other.device && inode == other.inode && size == other.size;
    }
};

// What a file holds, as far as a later look can tell it from any other contents: its size and
// a BLAKE2b-256 digest of its bytes. Unlike a device and inode, it survives a copy, a move and a
// mount elsewhere.
struct FileDigest {
    qint64 size = -1; // none
    QByteArray digest{};

    friend bool operator==(const FileDigest &, const FileDigest &) = default;
};

QString systemError(int error);
QString systemError();
// Why an open file is not a plain file (a folder, a FIFO, a device ...), empty when it is.
QString notAPlainFile(const struct stat &status);
QByteArray nativePath(const QString &path);
QString joinPath(const QString &folder, const QString &name);
QString folderOf(const QString &path);

// The file a path names, without following a last symlink; no stamp when there is none.
FileStamp linkStamp(const QString &path);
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

private:
    int fd_;
};

// Reads at most `limit` bytes of a regular file, without ever blocking on a FIFO or device:
// the type is checked on the open descriptor, so a file swapped in between cannot slip past.
// A missing file is empty and has no stamp.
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
ReadResult readRegularFile(const QString &path, qint64 limit, Opening opening = Opening::FollowLinks);

// What a plain file holds, read as Opening::OwnPlainFile reads it; no size when it cannot be
// read so.
FileDigest plainFileContent(const QString &path, qint64 limit);

// Whether others than the user may add, remove or rename entries of a folder: it is writable by
// the group or by others, or sticky.
bool othersMayWrite(const QString &folder);

// Where the file at `path` ends after following its symlinks, or why a link must not be
// followed. In a folder others may write to, a link is followed only when the user or root owns
// it, as the kernel does in sticky folders: otherwise a neighbour could point the user's saves at
// any file the user may write. Each link is opened once, without following it, and both its
// owner and its text are read from that one open link, so that no link swapped in between a
// check and a use is followed. A link to a file that does not exist yet ends at the path the
// file will have.
struct LinkEnd {
    QString target{};
    QString refused{}; // why a link on the way must not be followed, empty when none
};
LinkEnd followLinks(const QString &path);

// Makes the renames and removals done in a folder durable.
QString syncFolder(const QString &folder);

QString writeAll(int fd, QByteArrayView bytes);

// The mode bits a new file gets from the process's umask, read once.
mode_t creationMode();

// A new file under a unique name starting with `prefix`, created readable by the owner alone.
struct Temporary {
    QString path{};
    int fd = -1;
    QString error{};
};
Temporary createTemporary(const QString &prefix);

// Writes a whole new file under a unique name starting with `prefix`, its bytes handed by
// writeContent() to the sink it gets (each returns why it could not write them, empty when it
// did), and waits until it is on disk; with `ownerOf`, it first takes that file's owner, group
// and mode.
struct Written {
    QString path{};
    FileStamp stamp{};
    FileDigest content{};
    QString error{};
};
using Sink = std::function<QString(QByteArrayView bytes)>;
Written writeNewFile(const QString &prefix, const std::function<QString(const Sink &sink)> &writeContent,
                     const QString &ownerOf = {});

// Renames a file over another; why it could not, empty when it did.
QString renameFile(const QString &from, const QString &to);

// Renames a file over another and makes the rename durable.
QString renameOver(const QString &from, const QString &to);

} // namespace phonebook

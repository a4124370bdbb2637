#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>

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

QString systemError(int error);
QString systemError();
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
struct ReadResult {
    QByteArray bytes{};
    FileStamp stamp{};
    QString error{};
};
ReadResult readRegularFile(const QString &path, qint64 limit);

// Why a symlink at `path` must not be followed, empty when it may be. In a folder that others
// may write to (group or others writable, or sticky), a link is followed only when the user or
// root owns it, as the kernel does in sticky folders: otherwise a neighbour could point the
// user's saves at any file the user may write.
QString refusedLink(const QString &path);

// The file a path ends at after following its symlinks; itself when it is none. A link to a
// file that does not exist yet ends at the path the file will have.
QString resolveTarget(const QString &path);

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

// Writes a whole new file under a unique name starting with `prefix`, its bytes through
// writeContent() (which returns why it could not write them, empty when it did), and waits until
// it is on disk; with `ownerOf`, it first takes that file's owner, group and mode.
struct Written {
    QString path{};
    FileStamp stamp{};
    QString error{};
};
Written writeNewFile(const QString &prefix, const std::function<QString(int fd)> &writeContent,
                     const QString &ownerOf = {});

// Renames a file over another and makes the rename durable.
QString renameOver(const QString &from, const QString &to);

} // namespace phonebook

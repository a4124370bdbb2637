#include "pair_storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace phonebook {
namespace {

const QString namesFileName = QStringLiteral("ab.dll");
const QString numbersFileName = QStringLiteral("tel.dll");
const QString temporaryMark = QStringLiteral(".abonentnik-");
const QString recordName = QStringLiteral(".abonentnik-commit");
constexpr QByteArrayView recordHeader = "abonentnik commit 1";
constexpr qint64 largestRecord = 1 << 16;

QString systemError(int error = errno) { return QString::fromLocal8Bit(std::strerror(error)); }

QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

QString joinPath(const QString &folder, const QString &name)
{
    return QDir::toNativeSeparators(folder + u'/' + name);
}

FileStamp stampOf(const struct stat &status)
{
    return {.exists = true,
            .device = quint64(status.st_dev),
            .inode = quint64(status.st_ino),
            .size = qint64(status.st_size),
            .modifiedNs = qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

FileStamp currentStamp(const QString &path)
{
    struct stat status {};
    if (::stat(nativePath(path).constData(), &status) != 0)
        return {};
    return stampOf(status);
}

// The mode bits a new file gets from the process's umask; read without changing the umask,
// since saves run beside other threads.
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

// The file a path ends at after following its symlinks; itself when it is none. A link to a
// file that does not exist yet ends at the path the file will have.
QString resolveTarget(const QString &path)
{
    QString current = path;
    for (int depth = 0; depth < 40; ++depth) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        const QByteArray native = nativePath(current);
        std::array<char, 4096> buffer{};
        const ssize_t length = ::readlink(native.constData(), buffer.data(), buffer.size() - 1);
        if (length <= 0)
            return current;
        const QString link = QFile::decodeName(QByteArray(buffer.data(), length));
        current = QDir::cleanPath(QDir::isAbsolutePath(link) ? link : info.path() + u'/' + link);
    }
    return current;
}

QString folderOf(const QString &path) { return QFileInfo(path).path(); }

// The prefix of every temporary file written to replace `target`, beside it.
QString temporaryPrefix(const QString &target)
{
    return joinPath(folderOf(target), u'.' + QFileInfo(target).fileName() + temporaryMark);
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    int closeNow()
    {
        const int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }
    void reset() { closeNow(); }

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
ReadResult readRegularFile(const QString &path, qint64 limit)
{
    ReadResult result;
    Descriptor file(::open(nativePath(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno != ENOENT)
            result.error = systemError();
        return result;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        result.error = systemError();
        return result;
    }
    if (S_ISDIR(status.st_mode)) {
        result.error = QStringLiteral("это папка, а не файл");
        return result;
    }
    if (!S_ISREG(status.st_mode)) {
        result.error = QStringLiteral("это не обычный файл");
        return result;
    }
    if (status.st_size > limit) {
        result.error = QStringLiteral("файл больше %1 МиБ").arg(limit >> 20);
        return result;
    }
    result.bytes.resize(status.st_size);
    qsizetype done = 0;
    for (;;) {
        if (done == result.bytes.size()) {
            if (done >= limit) { // grew past the limit while being read
                result = {.error = QStringLiteral("файл больше %1 МиБ").arg(limit >> 20)};
                return result;
            }
            result.bytes.resize(std::min<qint64>(limit, done + (qint64(1) << 16)));
        }
        const ssize_t got = ::read(file.get(), result.bytes.data() + done, result.bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result = {.error = systemError()};
            return result;
        }
        if (got == 0)
            break;
        done += got;
    }
    result.bytes.truncate(done);
    if (::fstat(file.get(), &status) == 0)
        result.stamp = stampOf(status);
    return result;
}

DataFile readDataFile(const QString &path)
{
    DataFile data{.path = path};
    ReadResult file = readRegularFile(path, largestDataFile);
    data.readError = std::move(file.error);
    data.stamp = file.stamp;
    if (!data.readable())
        return data;
    DecodedFile decoded = decodeFile(file.bytes);
    file.bytes.clear(); // the lines are all that is kept
    data.lines = std::move(decoded.lines);
    data.encoding = decoded.encoding;
    return data;
}

// Makes the renames and removals done in a folder durable.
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
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return systemError();
        done += written;
    }
    return {};
}

// Gives a new file the owner, group and mode of the file it replaces, or the mode of a newly
// created file when there is none. Where the group cannot be kept, the group gets no access,
// so that the entries never become readable by more people than before.
QString takeOwnerAndMode(int fd, const QString &target)
{
    struct stat old {};
    if (::stat(nativePath(target).constData(), &old) != 0)
        return ::fchmod(fd, creationMode()) == 0 ? QString() : systemError();
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return systemError();
    mode_t mode = old.st_mode & 0777;
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, uid_t(-1), old.st_gid) != 0)
            mode &= ~mode_t(S_IRWXG);
    }
    return ::fchmod(fd, mode) == 0 ? QString() : systemError();
}

// A new file under a unique name starting with `prefix`, created readable by the owner alone.
struct Temporary {
    QString path{};
    int fd = -1;
    QString error{};
};
Temporary createTemporary(const QString &prefix)
{
    QByteArray pattern = nativePath(prefix) + "XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return {.error = systemError()};
    return {.path = QFile::decodeName(pattern), .fd = fd};
}

// Writes a whole new file beside `target` and waits until it is on disk.
struct Written {
    QString path{};
    FileStamp stamp{};
    QString error{};
};
Written writeBeside(const QString &target, QByteArrayView bytes, bool keepOwner)
{
    Temporary temporary = createTemporary(temporaryPrefix(target));
    if (!temporary.error.isEmpty())
        return {.error = temporary.error};
    Descriptor file(temporary.fd);
    Written result{.path = temporary.path};
    if (keepOwner)
        result.error = takeOwnerAndMode(file.get(), target);
    if (result.error.isEmpty())
        result.error = writeAll(file.get(), bytes);
    if (result.error.isEmpty() && ::fsync(file.get()) != 0)
        result.error = systemError();
    struct stat status {};
    if (result.error.isEmpty() && ::fstat(file.get(), &status) == 0)
        result.stamp = stampOf(status);
    if (file.closeNow() != 0 && result.error.isEmpty())
        result.error = systemError();
    return result;
}

QString renameOver(const QString &from, const QString &to)
{
    if (::rename(nativePath(from).constData(), nativePath(to).constData()) != 0)
        return systemError();
    return syncFolder(folderOf(to));
}

// One rename the commit record allows: a complete new file and the file it replaces.
struct Replacement {
    QString temporary{};
    QString target{};
    qint64 size = 0;
};

QByteArray recordText(const std::array<Replacement, 2> &replacements)
{
    QByteArray text = recordHeader.toByteArray() + '\n';
    for (const Replacement &step : replacements)
        text += nativePath(step.temporary).toPercentEncoding() + '\t'
                + nativePath(step.target).toPercentEncoding() + '\t' + QByteArray::number(step.size) + '\n';
    return text + "end\n";
}

std::optional<std::array<Replacement, 2>> parseRecord(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() != 5 || lines[0] != recordHeader || lines[3] != "end" || !lines[4].isEmpty())
        return std::nullopt;
    std::array<Replacement, 2> replacements;
    for (int i = 0; i < 2; ++i) {
        const QList<QByteArray> fields = lines[1 + i].split('\t');
        bool number = false;
        if (fields.size() != 3)
            return std::nullopt;
        replacements[i] = {QFile::decodeName(QByteArray::fromPercentEncoding(fields[0])),
                           QFile::decodeName(QByteArray::fromPercentEncoding(fields[1])),
                           fields[2].toLongLong(&number)};
        if (!number)
            return std::nullopt;
    }
    return replacements;
}

// Whether a record's renames are exactly the ones a save of this folder makes now: each new
// file is one of ours beside the file it replaces, and each file it replaces is where the folder's
// names lead today. Anything else is not ours to complete.
bool recordFits(const std::array<Replacement, 2> &replacements, const std::array<QString, 2> &targets)
{
    for (int i = 0; i < 2; ++i) {
        const Replacement &step = replacements[i];
        if (step.target != targets[i] || !step.temporary.startsWith(temporaryPrefix(targets[i])))
            return false;
        if (QFileInfo(step.temporary).path() != folderOf(targets[i]))
            return false;
        struct stat status {};
        if (::lstat(nativePath(step.temporary).constData(), &status) == 0
            && (!S_ISREG(status.st_mode) || status.st_size != step.size))
            return false;
    }
    return true;
}

void removeStartingWith(const QString &prefix)
{
    const QFileInfo pattern(prefix);
    QDir folder(pattern.path());
    const QStringList found = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : found)
        if (name.startsWith(pattern.fileName()))
            folder.remove(name);
}

struct Recovery {
    QString failedPath{};
    QString reason{};
};

// Finishes a save whose commit record is complete and fits, then removes every leftover of any
// save: temporary files and records. Without a fitting record nothing is renamed. A rename that
// fails keeps the record, so that the next attempt finishes the save.
Recovery recover(const QString &folder, const std::array<QString, 2> &paths)
{
    const std::array<QString, 2> targets = {resolveTarget(paths[0]), resolveTarget(paths[1])};
    const QString record = commitRecordPath(folder);
    struct stat status {};
    if (::lstat(nativePath(record).constData(), &status) == 0) {
        const ReadResult text = readRegularFile(record, largestRecord);
        const auto replacements = parseRecord(text.bytes);
        if (text.error.isEmpty() && replacements && recordFits(*replacements, targets)) {
            for (int i = 0; i < 2; ++i) {
                const Replacement &step = (*replacements)[i];
                if (!QFileInfo::exists(step.temporary))
                    continue; // renamed before the save stopped
                if (const QString reason = renameOver(step.temporary, step.target); !reason.isEmpty())
                    return {paths[i], reason};
            }
        }
        if (::unlink(nativePath(record).constData()) != 0 && errno != ENOENT)
            return {record, systemError()};
        syncFolder(folder);
    }
    removeStartingWith(record + u'-');
    for (const QString &target : targets)
        removeStartingWith(temporaryPrefix(target));
    return {};
}

std::array<QString, 2> pathsOf(const QString &folder)
{
    return {joinPath(folder, namesFileName), joinPath(folder, numbersFileName)};
}

} // namespace

QString dataFolder(const QString &programFolder)
{
    const QString beside = programFolder + QStringLiteral("/base");
    if (QFileInfo(beside).isDir())
        return QDir::toNativeSeparators(beside);
    return QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                    + QStringLiteral("/base"));
}

QString commitRecordPath(const QString &folder) { return joinPath(folder, recordName); }

PhoneBook readPhoneBook(const QString &folder)
{
    creationMode(); // read once here, before any save runs on another thread
    const std::array<QString, 2> paths = pathsOf(folder);
    const Recovery recovery = recover(folder, paths);
    PhoneBook book{folder, readDataFile(paths[0]), readDataFile(paths[1])};
    for (DataFile *file : {&book.names, &book.numbers})
        if (recovery.failedPath == file->path && file->readable())
            file->readError =
                QStringLiteral("не удалось завершить прошлое сохранение: %1").arg(recovery.reason);
    return book;
}

std::optional<SaveFailure> savePhoneBook(PhoneBook &book, const QStringList &names,
                                         const QStringList &numbers, const FaultInjector &fault)
{
    for (const DataFile *file : {&book.names, &book.numbers})
        if (!file->readable())
            return SaveFailure{file->path, QStringLiteral("файл не был прочитан")};
    if (!QDir().mkpath(book.folder))
        return SaveFailure{book.folder, QStringLiteral("не удалось создать папку")};
    // An earlier attempt of this run may have stopped after its commit record: finish it, so
    // that the pair on disk is whole again before new files are written.
    if (const Recovery recovery = recover(book.folder, {book.names.path, book.numbers.path});
        !recovery.reason.isEmpty())
        return SaveFailure{recovery.failedPath, recovery.reason};

    struct Part {
        DataFile &file;
        const QStringList &lines;
        SaveStep written;
        SaveStep replaced;
        QString target{};
        Encoding encoding = Encoding::Cp1251;
        QString temporary{};
    };
    std::array<Part, 2> parts = {
        Part{book.names, names, SaveStep::NamesWritten, SaveStep::NamesReplaced},
        Part{book.numbers, numbers, SaveStep::NumbersWritten, SaveStep::NumbersReplaced}};
    bool stopped = false; // a crash injected by a test: nothing more is done, not even cleaning up
    const auto injected = [&](SaveStep step) -> QString {
        const std::optional<Fault> injectedFault = fault ? fault(step) : std::nullopt;
        if (!injectedFault)
            return {};
        stopped = injectedFault->crash;
        return injectedFault->reason.isEmpty() ? QStringLiteral("сбой") : injectedFault->reason;
    };
    const auto dropTemporaries = [&] {
        if (stopped)
            return;
        for (const Part &part : parts)
            if (!part.temporary.isEmpty())
                QFile::remove(part.temporary);
    };

    for (Part &part : parts)
        part.target = resolveTarget(part.file.path);
    if (parts[0].target == parts[1].target)
        return SaveFailure{book.numbers.path, QStringLiteral("оба файла ведут к одному и тому же файлу")};
    for (Part &part : parts) {
        EncodedFile encoded = encodeFile(part.lines, part.file.encoding);
        part.encoding = encoded.encoding;
        Written written = writeBeside(part.target, encoded.bytes, true);
        part.temporary = written.path;
        part.file.written = written.stamp;
        QString reason = written.error;
        if (reason.isEmpty())
            reason = injected(part.written);
        if (!reason.isEmpty()) {
            dropTemporaries();
            return SaveFailure{part.file.path, reason};
        }
    }

    // The record is the one sign that both new files are complete: written whole and flushed
    // under a name of its own, it appears under its real name in one rename.
    const std::array<Replacement, 2> replacements = {
        Replacement{parts[0].temporary, parts[0].target, parts[0].file.written.size},
        Replacement{parts[1].temporary, parts[1].target, parts[1].file.written.size}};
    const QString record = commitRecordPath(book.folder);
    Temporary recordFile = createTemporary(record + u'-');
    QString reason = recordFile.error;
    {
        Descriptor file(recordFile.fd);
        if (reason.isEmpty())
            reason = writeAll(file.get(), recordText(replacements));
        if (reason.isEmpty() && ::fsync(file.get()) != 0)
            reason = systemError();
        if (file.closeNow() != 0 && reason.isEmpty())
            reason = systemError();
    }
    if (reason.isEmpty()
        && ::rename(nativePath(recordFile.path).constData(), nativePath(record).constData()) != 0)
        reason = systemError();
    // One flush of each folder makes the new files' names and the record durable together.
    QStringList folders{book.folder};
    for (const Part &part : parts)
        if (!folders.contains(folderOf(part.target)))
            folders.append(folderOf(part.target));
    for (const QString &folder : std::as_const(folders))
        if (reason.isEmpty())
            reason = syncFolder(folder);
    if (!reason.isEmpty()) {
        if (!recordFile.path.isEmpty())
            QFile::remove(recordFile.path);
        dropTemporaries();
        return SaveFailure{record, reason};
    }
    if (const QString failed = injected(SaveStep::CommitRecorded); !failed.isEmpty())
        return SaveFailure{record, failed};

    for (Part &part : parts) {
        if (::rename(nativePath(part.temporary).constData(), nativePath(part.target).constData()) != 0)
            reason = systemError();
        if (reason.isEmpty()) {
            part.file.stamp = part.file.written;
            part.file.encoding = part.encoding;
            reason = injected(part.replaced);
        }
        if (!reason.isEmpty())
            return SaveFailure{part.file.path, reason};
    }
    for (const QString &folder : std::as_const(folders))
        if (reason.isEmpty() && folder != book.folder)
            reason = syncFolder(folder);
    if (reason.isEmpty())
        reason = syncFolder(book.folder);
    if (!reason.isEmpty())
        return SaveFailure{record, reason};
    // Once the renames are durable the record has done its work; should its removal be lost,
    // the next start finds it naming files that are gone and drops it.
    if (::unlink(nativePath(record).constData()) != 0)
        return SaveFailure{record, systemError()};
    reason = injected(SaveStep::Finished);
    if (!reason.isEmpty())
        return SaveFailure{record, reason};
    return std::nullopt;
}

QStringList changedOnDisk(const PhoneBook &book)
{
    QStringList changed;
    for (const DataFile *file : {&book.names, &book.numbers}) {
        const FileStamp now = currentStamp(file->path);
        if (now != file->stamp && !(file->written.exists && now == file->written))
            changed.append(file->path);
    }
    return changed;
}

} // namespace phonebook

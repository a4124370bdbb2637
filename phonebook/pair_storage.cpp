#include "pair_storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <array>

#include <unistd.h>

namespace phonebook {
namespace {

const QString namesFileName = QStringLiteral("ab.dll");
const QString numbersFileName = QStringLiteral("tel.dll");

DataFile readDataFile(const QString &path)
{
    const LinkEnd end = followLinks(path);
    DataFile data{.path = path, .readError = end.refused};
    if (!data.readable())
        return data;
    ReadResult file = readRegularFile(end.target, largestDataFile, Opening::NoLink);
    data.readError = std::move(file.error);
    data.stamp = file.stamp;
    if (!data.readable())
        return data;
    const Encoding encoding = detectEncoding(file.bytes);
    std::optional<DecodedFile> decoded = decodeFile(std::move(file.bytes), encoding, largestLineCount);
    if (!decoded) {
        data.readError = QStringLiteral("в файле больше %1 строк").arg(largestLineCount);
        return data;
    }
    data.lines = std::move(decoded->lines);
    data.encoding = decoded->encoding;
    return data;
}

std::array<QString, 2> pathsOf(const QString &folder)
{
    return {joinPath(folder, namesFileName), joinPath(folder, numbersFileName)};
}

// Where a save of the file at `path` writes: the end of its symlinks, or the path itself when it
// is a link that must not be followed (which is then never written).
QString targetOf(const QString &path)
{
    const LinkEnd end = followLinks(path);
    return end.refused.isEmpty() ? end.target : path;
}

std::array<QString, 2> targetsOf(const std::array<QString, 2> &paths)
{
    return {targetOf(paths[0]), targetOf(paths[1])};
}

// A failure after the commit record was in place: the record stays for the next attempt.
SaveFailure failureKeepingRecord(const QString &path, const QString &reason) { return {path, reason, true}; }

// One save of the pair, step by step; a test's fault may stop it after each step.
class PairSave {
public:
    PairSave(PhoneBook &book, const FaultInjector &fault) : book_(book), fault_(fault) {}

    std::optional<SaveFailure> resolveTargets();
    std::optional<SaveFailure> finishEarlierSave() const;
    std::optional<SaveFailure> writeTemporaries(const common::PackedLines &names,
                                                const common::PackedLines &numbers);
    std::optional<SaveFailure> recordCommit();
    std::optional<SaveFailure> renameIntoPlace();
    std::optional<SaveFailure> cleanUp();

private:
    struct Part {
        DataFile &file;
        SaveStep written;
        SaveStep replaced;
        QString target{};
        Encoding encoding = Encoding::Cp1251;
        QString temporary{};
        FileDigest content{};
    };

    QString injected(SaveStep step);
    void dropTemporaries() const;
    QString syncFolders() const;

    PhoneBook &book_;
    const FaultInjector &fault_;
    std::array<Part, 2> parts_ = {Part{book_.names, SaveStep::NamesWritten, SaveStep::NamesReplaced},
                                  Part{book_.numbers, SaveStep::NumbersWritten, SaveStep::NumbersReplaced}};
    QStringList folders_{}; // the book's folder and those of the link targets
    bool stopped_ = false;  // a crash injected by a test: nothing more is done, not even cleaning up
};

QString PairSave::injected(SaveStep step)
{
    const std::optional<Fault> fault = fault_ ? fault_(step) : std::nullopt;
    if (!fault)
        return {};
    stopped_ = fault->crash;
    return fault->reason.isEmpty() ? QStringLiteral("сбой") : fault->reason;
}

void PairSave::dropTemporaries() const
{
    if (stopped_)
        return;
    for (const Part &part : parts_)
        if (!part.temporary.isEmpty())
            QFile::remove(part.temporary);
}

// One flush of each folder makes the names in it durable.
QString PairSave::syncFolders() const
{
    QString reason;
    for (const QString &folder : folders_)
        if (reason.isEmpty())
            reason = syncFolder(folder);
    return reason;
}

std::optional<SaveFailure> PairSave::resolveTargets()
{
    folders_ = {book_.folder};
    for (Part &part : parts_) {
        // A link swapped in since the book was read is held to the same rule as at the start.
        const LinkEnd end = followLinks(part.file.path);
        if (!end.refused.isEmpty())
            return SaveFailure{part.file.path, end.refused};
        part.target = end.target;
        if (!folders_.contains(folderOf(part.target)))
            folders_.append(folderOf(part.target));
    }
    if (parts_[0].target == parts_[1].target)
        return SaveFailure{book_.numbers.path, QStringLiteral("оба файла ведут к одному и тому же файлу")};
    return std::nullopt;
}

// An earlier attempt of this run may have stopped after its commit record: finish it, so that
// the pair on disk is whole again before new files are written.
std::optional<SaveFailure> PairSave::finishEarlierSave() const
{
    const Recovery recovery = completeOrDiscard(book_.folder, {book_.names.path, book_.numbers.path},
                                                {parts_[0].target, parts_[1].target});
    if (!recovery.reason.isEmpty())
        return failureKeepingRecord(recovery.failedPath, recovery.reason);
    return std::nullopt;
}

std::optional<SaveFailure> PairSave::writeTemporaries(const common::PackedLines &names,
                                                      const common::PackedLines &numbers)
{
    const std::array<const common::PackedLines *, 2> lines = {&names, &numbers};
    for (int i = 0; i < 2; ++i) {
        Part &part = parts_[i];
        part.encoding = encodingFor(*lines[i], part.file.encoding);
        const auto content = [&](const Sink &sink) { return writeLines(*lines[i], part.encoding, sink); };
        const Written written = writeNewFile(temporaryPrefix(part.target), content, part.target);
        part.temporary = written.path;
        part.file.written = written.stamp;
        part.content = written.content;
        QString reason = written.error;
        if (reason.isEmpty())
            reason = injected(part.written);
        if (!reason.isEmpty()) {
            dropTemporaries();
            return SaveFailure{part.file.path, reason};
        }
    }
    return std::nullopt;
}

// The record is the one sign that both new files are complete: written whole and flushed under
// a name of its own, it appears under its real name in one rename.
std::optional<SaveFailure> PairSave::recordCommit()
{
    const Replacements replacements = {Replacement{parts_[0].temporary, parts_[0].content},
                                       Replacement{parts_[1].temporary, parts_[1].content}};
    const QString record = commitRecordPath(book_.folder);
    // The new files' names are made durable before the record can be, so that no power cut
    // leaves a record without its files; then the record's own name.
    QString reason = syncFolders();
    if (reason.isEmpty())
        reason = writeCommitRecord(book_.folder, replacements, {book_.names.path, book_.numbers.path});
    if (reason.isEmpty())
        reason = syncFolder(book_.folder);
    if (!reason.isEmpty()) {
        QFile::remove(record);
        dropTemporaries();
        return SaveFailure{record, reason};
    }
    if (const QString failed = injected(SaveStep::CommitRecorded); !failed.isEmpty())
        return failureKeepingRecord(record, failed);
    return std::nullopt;
}

std::optional<SaveFailure> PairSave::renameIntoPlace()
{
    for (Part &part : parts_) {
        QString reason = renameFile(part.temporary, part.target);
        if (reason.isEmpty()) {
            part.file.stamp = part.file.written;
            part.file.encoding = part.encoding;
            reason = injected(part.replaced);
        }
        if (!reason.isEmpty())
            return failureKeepingRecord(part.file.path, reason);
    }
    return std::nullopt;
}

// Once the renames are durable the record has done its work; should its removal be lost, the
// next start finds both files in place as it names them and drops it.
std::optional<SaveFailure> PairSave::cleanUp()
{
    const QString record = commitRecordPath(book_.folder);
    if (const QString reason = syncFolders(); !reason.isEmpty())
        return failureKeepingRecord(record, reason);
    if (::unlink(nativePath(record).constData()) != 0)
        return failureKeepingRecord(record, systemError());
    if (const QString reason = injected(SaveStep::Finished); !reason.isEmpty())
        return SaveFailure{record, reason};
    return std::nullopt;
}

std::optional<SaveFailure> refusal(const PhoneBook &book)
{
    for (const DataFile *file : {&book.names, &book.numbers})
        if (!file->readable())
            return SaveFailure{file->path, QStringLiteral("файл не был прочитан")};
    return std::nullopt;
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

PhoneBook readPhoneBook(const QString &folder)
{
    creationMode(); // read once here, before any save runs on another thread
    const std::array<QString, 2> paths = pathsOf(folder);
    const Recovery recovery = completeOrDiscard(folder, paths, targetsOf(paths));
    PhoneBook book{folder, readDataFile(paths[0]), readDataFile(paths[1])};
    for (DataFile *file : {&book.names, &book.numbers})
        if (recovery.failedPath == file->path && file->readable())
            file->readError =
                QStringLiteral("не удалось завершить прошлое сохранение: %1").arg(recovery.reason);
    book.notice = recovery.notice;
    return book;
}

std::optional<SaveFailure> savePhoneBook(PhoneBook &book, const common::PackedLines &names,
                                         const common::PackedLines &numbers, const FaultInjector &fault)
{
    if (std::optional<SaveFailure> refused = refusal(book))
        return refused;
    if (!QDir().mkpath(book.folder))
        return SaveFailure{book.folder, QStringLiteral("не удалось создать папку")};
    PairSave save(book, fault);
    std::optional<SaveFailure> failure = save.resolveTargets();
    if (!failure)
        failure = save.finishEarlierSave();
    if (!failure)
        failure = save.writeTemporaries(names, numbers);
    if (!failure)
        failure = save.recordCommit();
    if (!failure)
        failure = save.renameIntoPlace();
    if (!failure)
        failure = save.cleanUp();
    return failure;
}

std::optional<SaveFailure> finishCommittedSave(const PhoneBook &book)
{
    if (!book.writable() || !linkStamp(commitRecordPath(book.folder)).exists)
        return std::nullopt;
    const std::array<QString, 2> paths = {book.names.path, book.numbers.path};
    const Recovery recovery = completeOrDiscard(book.folder, paths, targetsOf(paths));
    if (!recovery.reason.isEmpty())
        return failureKeepingRecord(recovery.failedPath, recovery.reason);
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

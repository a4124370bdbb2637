#include "pair_storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <array>

#include <unistd.h>

namespace phonebook {
namespace {

const QString namesFileName = QStringLiteral("ab.dll");
const QString numbersFileName = QStringLiteral("tel.dll");

DataFile readDataFile(const QString &path, const Walk &walk)
{
    DataFile data{.path = path, .readError = walk.refused};
    if (!data.readable())
        return data;
    ReadResult file = readRegularFile(walk.end, largestDataFile, Opening::NoLink);
    data.readError = std::move(file.error);
    data.stamp = file.stamp;
    if (!data.readable())
        return data;
    std::optional<DecodedFile> decoded = decodeFile(std::move(file.bytes), largestLineCount);
    if (!decoded) {
        data.readError = QStringLiteral("в файле больше %1 строк").arg(largestLineCount);
        return data;
    }
    data.lines = std::move(decoded->lines);
    data.encoding = decoded->encoding;
    return data;
}

// Why the user cannot trust the way a walk took, with `base` the entry of the book's folder;
// empty when the user can.
QString distrustOf(const Walk &walk, int base)
{
    const std::optional<Distrust> found = distrusted(walk.way, base, ::geteuid());
    return found ? describe(walk.way, *found) : QString();
}

// The walk to the book's folder, held open and shown by the path the program chose.
Walk walkToFolder(const QString &folder)
{
    Walk walk = walkPath(folder + u'/');
    walk.end.folder = walk.end.folder.shownAs(folder);
    return walk;
}

// The book's folder and the walks from "/" to its two data files after their links, and why
// the user cannot trust them, if so.
struct BookWalk {
    Folder folder{};
    std::array<QString, 2> paths{};
    std::array<Walk, 2> files{};
    QString untrusted{};

    std::array<Place, 2> targets() const { return {files[0].end, files[1].end}; }
};

BookWalk walkBook(const QString &folder)
{
    const Walk base = walkToFolder(folder);
    BookWalk book{base.end.folder};
    const int baseEntry = base.end.folder.valid() ? base.folder() : -1;
    QStringList reasons;
    const std::array<QString, 2> names = {namesFileName, numbersFileName};
    for (int i = 0; i < 2; ++i) {
        book.paths[i] = book.folder.pathOf(nativePath(names[i]));
        book.files[i] = walkOn(base, nativePath(names[i]));
        if (const QString reason = distrustOf(book.files[i], baseEntry);
            !reason.isEmpty() && !reasons.contains(reason))
            reasons.append(reason);
    }
    book.untrusted = reasons.join(QStringLiteral("; "));
    return book;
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
        Place target{};
        Encoding encoding = Encoding::Cp1251;
        Place temporary{};
        FileDigest content{};
    };

    QString injected(SaveStep step);
    void dropTemporaries() const;
    QString syncFolders() const;

    PhoneBook &book_;
    const FaultInjector &fault_;
    std::array<Part, 2> parts_ = {Part{book_.names, SaveStep::NamesWritten, SaveStep::NamesReplaced},
                                  Part{book_.numbers, SaveStep::NumbersWritten, SaveStep::NumbersReplaced}};
    Folder folder_{};         // the book's folder, held open for the whole save
    QList<Folder> folders_{}; // the book's folder and those of the link targets
    Place record_{};
    bool stopped_ = false; // a crash injected by a test: nothing more is done, not even cleaning up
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
        removeFile(part.temporary);
}

// One flush of each folder makes the names in it durable.
QString PairSave::syncFolders() const
{
    QString reason;
    for (const Folder &folder : folders_)
        if (reason.isEmpty())
            reason = folder.sync();
    return reason;
}

std::optional<SaveFailure> PairSave::resolveTargets()
{
    // The way is walked and judged again, so that a link or a mode changed since the book was
    // read is held to the same rule as at the start.
    const BookWalk walked = walkBook(book_.folder);
    if (!walked.untrusted.isEmpty())
        return SaveFailure{book_.folder, walked.untrusted};
    folder_ = walked.folder;
    folders_ = {folder_};
    for (int i = 0; i < 2; ++i) {
        Part &part = parts_[i];
        if (!walked.files[i].refused.isEmpty())
            return SaveFailure{part.file.path, walked.files[i].refused};
        part.target = walked.files[i].end;
        if (std::none_of(folders_.cbegin(), folders_.cend(),
                         [&](const Folder &folder) { return folder.sameAs(part.target.folder); }))
            folders_.append(part.target.folder);
    }
    if (parts_[0].target == parts_[1].target)
        return SaveFailure{book_.numbers.path, QStringLiteral("оба файла ведут к одному и тому же файлу")};
    return std::nullopt;
}

// An earlier attempt of this run may have stopped after its commit record: finish it, so that
// the pair on disk is whole again before new files are written.
std::optional<SaveFailure> PairSave::finishEarlierSave() const
{
    const Recovery recovery = completeOrDiscard(folder_, {book_.names.path, book_.numbers.path},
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
        const Written written = writeNewFile(part.target.folder, temporaryPrefix(part.target.name),
                                             recordedDigest(), content, part.target);
        part.temporary = written.place;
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
// a new name of its own, then its name made durable. A record cut short by a crash is one no
// start applies, and nothing was renamed before it was whole.
std::optional<SaveFailure> PairSave::recordCommit()
{
    const Replacements replacements = {Replacement{parts_[0].temporary, parts_[0].content},
                                       Replacement{parts_[1].temporary, parts_[1].content}};
    // The new files' names are made durable before the record can be, so that no power cut
    // leaves a record without its files; then the record's own name.
    QString reason = syncFolders();
    if (reason.isEmpty()) {
        const Written written =
            writeCommitRecord(folder_, replacements, {book_.names.path, book_.numbers.path});
        record_ = written.place;
        reason = written.error;
    }
    if (reason.isEmpty())
        reason = folder_.sync();
    if (!reason.isEmpty()) {
        removeFile(record_);
        dropTemporaries();
        return SaveFailure{record_.name.isEmpty() ? book_.folder : record_.path(), reason};
    }
    if (const QString failed = injected(SaveStep::CommitRecorded); !failed.isEmpty())
        return failureKeepingRecord(record_.path(), failed);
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
    const QString record = record_.path();
    if (const QString reason = syncFolders(); !reason.isEmpty())
        return failureKeepingRecord(record, reason);
    if (::unlinkat(record_.folder.fd(), record_.name.constData(), 0) != 0)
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
    const BookWalk walked = walkBook(folder);
    // Leftovers in a place the user cannot trust are not the user's to apply or remove.
    const Recovery recovery = walked.untrusted.isEmpty()
                                  ? completeOrDiscard(walked.folder, walked.paths, walked.targets())
                                  : Recovery{};
    PhoneBook book{folder, readDataFile(walked.paths[0], walked.files[0]),
                   readDataFile(walked.paths[1], walked.files[1])};
    for (DataFile *file : {&book.names, &book.numbers})
        if ((recovery.failedPath == file->path || recovery.failedPath == walked.folder.path())
            && file->readable())
            file->readError =
                QStringLiteral("не удалось завершить прошлое сохранение: %1").arg(recovery.reason);
    book.notice = recovery.notice;
    book.untrusted = walked.untrusted;
    return book;
}

QString untrustedFolder(const QString &folder)
{
    const Walk walk = walkToFolder(folder);
    return distrustOf(walk, walk.end.folder.valid() ? walk.folder() : -1);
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
    if (!book.writable() || commitRecordPath(book.folder).isEmpty())
        return std::nullopt;
    const BookWalk walked = walkBook(book.folder);
    if (!walked.untrusted.isEmpty())
        return failureKeepingRecord(book.folder, walked.untrusted);
    const Recovery recovery = completeOrDiscard(walked.folder, walked.paths, walked.targets());
    if (!recovery.reason.isEmpty())
        return failureKeepingRecord(recovery.failedPath, recovery.reason);
    // This run's record is among them, so its edits are not in place.
    if (recovery.undecided)
        return failureKeepingRecord(book.folder,
                                    QStringLiteral("в папке несколько записей о незавершённых "
                                                   "сохранениях, и какая из них позже, не понять"));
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

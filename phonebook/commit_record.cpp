#include "commit_record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace phonebook {
namespace {

const QString temporaryMark = QStringLiteral(".abonentnik-");
const QString recordName = QStringLiteral(".abonentnik-commit");
// Each new file by its name beside its target, the data file's name in the book's folder, and
// its size and digest.
constexpr QByteArrayView recordHeader = "abonentnik commit 3";
// An older program's record: each new file and its target by absolute path, and its size,
// device and inode. Still applied when it fits as that program would have applied it.
constexpr QByteArrayView absoluteRecordHeader = "abonentnik commit 2";
constexpr qint64 largestRecord = 1 << 16;

QString fileName(const QString &path) { return QFileInfo(path).fileName(); }

QByteArray encodedName(const QString &path) { return nativePath(fileName(path)).toPercentEncoding(); }

QString decodedName(const QByteArray &field)
{
    return QFile::decodeName(QByteArray::fromPercentEncoding(field));
}

QByteArray recordText(const Replacements &replacements, const std::array<QString, 2> &paths)
{
    QByteArray text = recordHeader.toByteArray() + '\n';
    for (int i = 0; i < 2; ++i) {
        const Replacement &step = replacements[i];
        text += encodedName(step.temporary) + '\t' + encodedName(paths[i]) + '\t'
                + QByteArray::number(step.content.size) + '\t' + step.content.digest.toHex() + '\n';
    }
    return text + "end\n";
}

// One step as the record states it, before it is matched to this folder's files.
struct RecordedStep {
    QString temporary{}; // a name beside the target, or an absolute path in an older record
    QString dataFile{};  // a name in the book's folder, or the target's absolute path in an older record
    FileDigest content{};
    FileStamp stamp{}; // older records only
};

std::optional<RecordedStep> parseStep(const QByteArray &line, bool absolute)
{
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() != (absolute ? 5 : 4))
        return std::nullopt;
    bool sizeRead = false;
    RecordedStep step{decodedName(fields[0]), decodedName(fields[1]), {fields[2].toLongLong(&sizeRead), {}}};
    if (!sizeRead || step.content.size < 0)
        return std::nullopt;
    if (!absolute) {
        step.content.digest = QByteArray::fromHex(fields[3]);
        const bool plainNames = !step.temporary.contains(u'/') && !step.dataFile.contains(u'/');
        return plainNames && step.content.digest.size() == 32 ? std::optional(step) : std::nullopt;
    }
    bool deviceRead = false;
    bool inodeRead = false;
    step.stamp = {.exists = true,
                  .device = fields[3].toULongLong(&deviceRead),
                  .inode = fields[4].toULongLong(&inodeRead),
                  .size = step.content.size};
    return deviceRead && inodeRead ? std::optional(step) : std::nullopt;
}

using RecordedSteps = std::array<RecordedStep, 2>;

struct ParsedRecord {
    RecordedSteps steps{};
    bool absolute = false;
};

std::optional<ParsedRecord> parseRecord(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() != 5 || lines[3] != "end" || !lines[4].isEmpty())
        return std::nullopt;
    ParsedRecord record;
    if (lines[0] == absoluteRecordHeader)
        record.absolute = true;
    else if (lines[0] != recordHeader)
        return std::nullopt;
    for (int i = 0; i < 2; ++i) {
        const std::optional<RecordedStep> step = parseStep(lines[1 + i], record.absolute);
        if (!step)
            return std::nullopt;
        record.steps[i] = *step;
    }
    return record;
}

// How far one step of a record got: its new file still waits beside the target, the target
// already holds it, or neither can be found.
enum class StepState { Waiting, Done, Missing };

struct MatchedStep {
    Replacement replacement{};
    StepState state = StepState::Missing;
};

// Whether a path holds the recorded new file: a plain file (the user's own, with one link, in a
// folder others may write to) of the recorded size and digest, or for an older record of the
// recorded size and identity.
bool holds(const QString &path, const RecordedStep &step, bool absolute)
{
    if (absolute) {
        struct stat status {};
        return ::lstat(nativePath(path).constData(), &status) == 0 && S_ISREG(status.st_mode)
               && linkStamp(path).sameFile(step.stamp)
               && readRegularFile(path, step.stamp.size, Opening::OwnPlainFile).error.isEmpty();
    }
    return plainFileContent(path, step.content.size) == step.content;
}

// Matches a recorded step to the data file `path` of this folder, which ends at `target`: the
// new file must be one of ours, beside the target.
MatchedStep matchStep(const RecordedStep &step, bool absolute, const QString &path, const QString &target)
{
    MatchedStep matched;
    const bool named = absolute ? step.dataFile == target && folderOf(step.temporary) == folderOf(target)
                                : step.dataFile == fileName(path);
    matched.replacement = {joinPath(folderOf(target), fileName(step.temporary)), step.content};
    if (!named || !fileName(step.temporary).startsWith(fileName(temporaryPrefix(target))))
        return matched;
    if (holds(matched.replacement.temporary, step, absolute))
        matched.state = StepState::Waiting;
    else if (holds(target, step, absolute))
        matched.state = StepState::Done;
    return matched;
}

QString notFinishedNotice(const QString &folder)
{
    return QStringLiteral("В папке «%1» осталась запись о сохранении, которое не было доведено до конца. Она "
                          "удалена, файлы оставлены как были: ничего не потеряно.")
        .arg(folder);
}

QString mixedNotice(const QString &folder, const QString &replaced, const QString &missing)
{
    return QStringLiteral(
               "В папке «%1» осталась запись о сохранении, которое не было доведено до конца: файл «%2» "
               "уже заменён новым, а новый файл «%3» пропал. Имена и номера после последнего "
               "сохранения могут не совпадать.")
        .arg(folder, replaced, missing);
}

QString foreignNotice(const QString &path, const QString &reason)
{
    return QStringLiteral("Запись о сохранении «%1» не применена и оставлена как есть: %2.")
        .arg(path, reason);
}

// Makes the record's place free when something other than a file is in it (a folder, a FIFO, a
// device), so that saves go on: removed when it is an empty folder, else renamed aside.
Recovery clearRecordPlace(const QString &record)
{
    if (::rmdir(nativePath(record).constData()) == 0) {
        syncFolder(folderOf(record));
        return {.notice = QStringLiteral("На месте записи о сохранении «%1» была пустая папка; она удалена, "
                                         "чтобы сохранения шли дальше.")
                              .arg(record)};
    }
    for (int attempt = 1; attempt < 100; ++attempt) {
        const QString aside = record + QStringLiteral(".aside-%1").arg(attempt);
        if (linkStamp(aside).exists)
            continue;
        if (!renameFile(record, aside).isEmpty())
            break;
        syncFolder(folderOf(record));
        return {.notice = QStringLiteral("На месте записи о сохранении «%1» было не то, что записывает "
                                         "Абонентник; оно переименовано в «%2», чтобы сохранения шли дальше.")
                              .arg(record, fileName(aside))};
    }
    return {.notice = QStringLiteral("На месте записи о сохранении «%1» лежит не то, что записывает "
                                     "Абонентник, и убрать это не удалось: %2. Пока оно там, "
                                     "сохранить телефонную книгу нельзя.")
                          .arg(record, systemError())};
}

void removeStartingWith(const QString &prefix)
{
    const QFileInfo pattern(prefix);
    QDir folder(pattern.path());
    const bool shared = othersMayWrite(pattern.path());
    const QStringList found = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : found) {
        const QString path = joinPath(pattern.path(), name);
        struct stat status {};
        const bool own = ::lstat(nativePath(path).constData(), &status) == 0 && status.st_uid == ::geteuid();
        if (name.startsWith(pattern.fileName()) && (own || !shared))
            folder.remove(name);
    }
}

// Reads the record in place, if any, and completes it when each step's new file is waiting or
// already in place; removes it unless that fails or the record is not the user's own.
Recovery settleRecord(const QString &record, const std::array<QString, 2> &paths,
                      const std::array<QString, 2> &targets)
{
    struct stat status {};
    if (::lstat(nativePath(record).constData(), &status) == 0 && S_ISDIR(status.st_mode))
        return clearRecordPlace(record);
    const ReadResult text = readRegularFile(record, largestRecord, Opening::OwnPlainFile);
    if (text.foreign)
        return {.notice = foreignNotice(record, text.error)};
    const std::optional<ParsedRecord> parsed = text.error.isEmpty() ? parseRecord(text.bytes) : std::nullopt;
    Recovery recovery{.notice = notFinishedNotice(folderOf(record))};
    if (parsed) {
        std::array<MatchedStep, 2> steps;
        for (int i = 0; i < 2; ++i)
            steps[i] = matchStep(parsed->steps[i], parsed->absolute, paths[i], targets[i]);
        const auto missing = [&](int i) { return steps[i].state == StepState::Missing; };
        const auto done = [&](int i) { return steps[i].state == StepState::Done; };
        if (!missing(0) && !missing(1)) {
            for (int i = 0; i < 2; ++i)
                if (steps[i].state == StepState::Waiting)
                    if (const QString reason = renameOver(steps[i].replacement.temporary, targets[i]);
                        !reason.isEmpty())
                        return {paths[i], reason};
            recovery = {};
        } else if (done(0) || done(1)) {
            const int replaced = done(0) ? 0 : 1;
            recovery.notice = mixedNotice(folderOf(record), paths[replaced], paths[1 - replaced]);
        }
    }
    if (::unlink(nativePath(record).constData()) != 0 && errno != ENOENT)
        return {record, systemError()};
    syncFolder(folderOf(record));
    return recovery;
}

} // namespace

QString commitRecordPath(const QString &folder) { return joinPath(folder, recordName); }

QString temporaryPrefix(const QString &target)
{
    return joinPath(folderOf(target), u'.' + fileName(target) + temporaryMark);
}

QString writeCommitRecord(const QString &folder, const Replacements &replacements,
                          const std::array<QString, 2> &paths)
{
    const QString record = commitRecordPath(folder);
    const QByteArray text = recordText(replacements, paths);
    const Written written = writeNewFile(record + u'-', [&text](const Sink &sink) { return sink(text); });
    QString reason = written.error;
    if (reason.isEmpty())
        reason = renameFile(written.path, record);
    if (!reason.isEmpty() && !written.path.isEmpty())
        QFile::remove(written.path);
    return reason;
}

Recovery completeOrDiscard(const QString &folder, const std::array<QString, 2> &paths,
                           const std::array<QString, 2> &targets)
{
    const QString record = commitRecordPath(folder);
    Recovery recovery;
    if (linkStamp(record).exists) {
        recovery = settleRecord(record, paths, targets);
        if (!recovery.reason.isEmpty())
            return recovery;
    }
    removeStartingWith(record + u'-');
    for (const QString &target : targets)
        removeStartingWith(temporaryPrefix(target));
    return recovery;
}

} // namespace phonebook

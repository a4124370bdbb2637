#include "commit_record.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace phonebook {
namespace {

constexpr QByteArrayView temporaryMark = ".abonentnik-";
// The fixed name of an older program's record; each record now has a name of its own after it.
constexpr QByteArrayView recordName = ".abonentnik-commit";
// The records this version applies, told by their first line, and the digest each states of its
// new files. The first is the one written: each new file by its name beside its target, the data
// file's name in the book's folder, and its size and digest. The previous version's record is the
// same with another digest. An older program's names each new file and its target by absolute
// path, with its size, device and inode, and no digest; it is still applied when it fits as that
// program would have applied it.
struct RecordFormat {
    QByteArrayView header;
    std::optional<DigestKind> digest; // none in an older program's record

    bool absolute() const { return !digest; }
};
constexpr std::array<RecordFormat, 3> recordFormats = {{
    {"abonentnik commit 4", DigestKind::Xxh3_128},
    {"abonentnik commit 3", DigestKind::Blake2b_256},
    {"abonentnik commit 2", std::nullopt},
}};
constexpr const RecordFormat &writtenFormat = recordFormats[0];
constexpr qint64 largestRecord = 1 << 16;
constexpr QByteArrayView recordEnd = "\nend\n";

QString fileName(const QString &path) { return QFileInfo(path).fileName(); }

QByteArray encodedName(const QString &path) { return nativePath(fileName(path)).toPercentEncoding(); }

QByteArray recordPrefix() { return recordName.toByteArray() + '-'; }

bool isRecordName(const QByteArray &name) { return name == recordName || name.startsWith(recordPrefix()); }

QString decodedName(const QByteArray &field)
{
    return QFile::decodeName(QByteArray::fromPercentEncoding(field));
}

QByteArray recordText(const Replacements &replacements, const std::array<QString, 2> &paths)
{
    QByteArray text = writtenFormat.header.toByteArray() + '\n';
    for (int i = 0; i < 2; ++i) {
        const Replacement &step = replacements[i];
        text += step.temporary.name.toPercentEncoding() + '\t' + encodedName(paths[i]) + '\t'
                + QByteArray::number(step.content.size) + '\t' + step.content.digest.toHex() + '\n';
    }
    return text + "end\n";
}

// One step as the record states it, before it is matched to this folder's files.
struct RecordedStep {
    QString temporary{};  // a name beside the target, or an absolute path in an older record
    QString dataFile{};   // a name in the book's folder, or the target's absolute path in an older record
    FileDigest content{}; // no digest in an older record
};

std::optional<RecordedStep> parseStep(const QByteArray &line, const RecordFormat &format)
{
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() != (format.absolute() ? 5 : 4))
        return std::nullopt;
    bool sizeRead = false;
    RecordedStep step{decodedName(fields[0]), decodedName(fields[1]), {fields[2].toLongLong(&sizeRead), {}}};
    if (!sizeRead || step.content.size < 0)
        return std::nullopt;
    if (format.digest) {
        step.content.digest = QByteArray::fromHex(fields[3]);
        return step.content.digest.size() == digestSize(*format.digest) ? std::optional(step) : std::nullopt;
    }
    // The device and inode it names change when the folder is moved, copied or mounted
    // elsewhere, so the new file is told by its size alone.
    bool deviceRead = false;
    bool inodeRead = false;
    fields[3].toULongLong(&deviceRead);
    fields[4].toULongLong(&inodeRead);
    return deviceRead && inodeRead ? std::optional(step) : std::nullopt;
}

using RecordedSteps = std::array<RecordedStep, 2>;

struct ParsedRecord {
    RecordedSteps steps{};
    RecordFormat format{};
};

std::optional<ParsedRecord> parseRecord(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() != 5 || lines[3] != "end" || !lines[4].isEmpty())
        return std::nullopt;
    const auto format = std::find_if(recordFormats.cbegin(), recordFormats.cend(),
                                     [&](const RecordFormat &known) { return lines[0] == known.header; });
    if (format == recordFormats.cend())
        return std::nullopt;
    ParsedRecord record{.format = *format};
    for (int i = 0; i < 2; ++i) {
        const std::optional<RecordedStep> step = parseStep(lines[1 + i], record.format);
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
    bool present = false; // something is there under the new file's name
};

// Whether a place holds the recorded new file: a plain file (the user's own, with one link, in a
// folder others may write to) of the recorded size and digest, digested as the record's format
// states, or for an older program's record of the recorded size.
bool holds(const Place &place, const RecordedStep &step, const RecordFormat &format)
{
    return plainFileContent(place, step.content.size, format.digest) == step.content;
}

// Matches a recorded step to the data file `path` of this folder, which ends at `target`: the
// new file must be one of ours, named beside the target. An older record names both by absolute
// path, which fits no more once the folder was moved or copied: there the new file must have been
// beside its target, under the target's name.
MatchedStep matchStep(const RecordedStep &step, const RecordFormat &format, const QString &path,
                      const Place &target)
{
    MatchedStep matched;
    const bool named = format.absolute() ? fileName(step.dataFile) == fileName(target.path())
                                               && folderOf(step.temporary) == folderOf(step.dataFile)
                                         : step.dataFile == fileName(path) && !step.temporary.contains(u'/');
    matched.replacement = {target.beside(nativePath(fileName(step.temporary))), step.content};
    if (!named || !matched.replacement.temporary.name.startsWith(temporaryPrefix(target.name)))
        return matched;
    matched.present = linkStamp(matched.replacement.temporary).exists;
    if (holds(matched.replacement.temporary, step, format))
        matched.state = StepState::Waiting;
    else if (holds(target, step, format))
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

// What the pair on disk is after records that were not applied: mixed when one of them got one
// file in place and not the other, else as it was before their saves.
QString pairNotice(bool mixed)
{
    return mixed ? QStringLiteral("имена и номера после последнего сохранения могут не совпадать.")
                 : QStringLiteral("файлы книги оставлены как были: ничего не потеряно.");
}

QString keptNotice(const QString &folder, const QString &record, bool mixed)
{
    return QStringLiteral("В папке «%1» осталась запись о сохранении «%2», которое не было доведено до "
                          "конца. Не все новые файлы, которые она называет, на месте, поэтому она не "
                          "применена; запись и её новые файлы оставлены как есть, ")
               .arg(folder, record)
           + pairNotice(mixed);
}

QString severalNotice(const QString &folder, bool mixed)
{
    return QStringLiteral("В папке «%1» осталось несколько записей о сохранениях, которые не были доведены "
                          "до конца. Ни одна не применена, все оставлены как есть вместе с их новыми "
                          "файлами; ")
               .arg(folder)
           + pairNotice(mixed);
}

// A record of the user's as found, and how far each of its steps got.
struct FoundRecord {
    Place place{};
    std::optional<ParsedRecord> parsed{};
    bool cutShort = false; // it does not end as a record ends: a crash came while it was written
    std::array<MatchedStep, 2> steps{};

    bool fits() const
    {
        return parsed && steps[0].state != StepState::Missing && steps[1].state != StepState::Missing;
    }
    bool hasRenameToDo() const
    {
        return fits() && (steps[0].state == StepState::Waiting || steps[1].state == StepState::Waiting);
    }
    bool namesFileStillThere() const { return steps[0].present || steps[1].present; }
    int replaced() const
    {
        return int(steps[0].state == StepState::Done) + int(steps[1].state == StepState::Done);
    }
};

// The records in a book's folder, read. The folder is the user's alone (see path_trust.h), so
// whatever is named like a record there is the user's doing; only plain files are read.
QList<FoundRecord> findRecords(const Folder &folder)
{
    QList<FoundRecord> found;
    for (const QByteArray &name : folder.names()) {
        if (!isRecordName(name))
            continue;
        const Place place{folder, name};
        struct stat status = {};
        if (::fstatat(folder.fd(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0
            || !notAPlainFile(status).isEmpty())
            continue;
        const ReadResult text = readRegularFile(place, largestRecord, Opening::OwnPlainFile);
        if (!text.foreign)
            found.append({place, text.error.isEmpty() ? parseRecord(text.bytes) : std::nullopt,
                          !text.bytes.endsWith(recordEnd)});
    }
    return found;
}

// Completes the user's record that has renames to do, when there is one alone. A record not
// applied that names a file still there is kept with its files, so that nothing it could still
// give is lost; any other is removed. What the records leave is told before any of it is done, so
// that a rename or removal that fails still tells it.
Recovery settleRecords(QList<FoundRecord> &records, const Folder &folder, const std::array<QString, 2> &paths,
                       const std::array<Place, 2> &targets)
{
    for (FoundRecord &record : records)
        if (record.parsed)
            for (int i = 0; i < 2; ++i)
                record.steps[i] =
                    matchStep(record.parsed->steps[i], record.parsed->format, paths[i], targets[i]);
    const bool several = std::count_if(records.cbegin(), records.cend(),
                                       [](const FoundRecord &record) { return record.hasRenameToDo(); })
                         > 1;
    const auto applied = [several](const FoundRecord &record) { return record.hasRenameToDo() && !several; };
    const auto kept = [&](const FoundRecord &record) {
        return !applied(record) && record.namesFileStillThere();
    };
    QStringList notices;
    if (several)
        notices.append(severalNotice(folder.path(),
                                     std::any_of(records.cbegin(), records.cend(), [&](const auto &record) {
                                         return kept(record) && record.replaced() == 1;
                                     })));
    for (const FoundRecord &record : records) {
        if (applied(record) || record.cutShort || (record.fits() && !record.hasRenameToDo()))
            continue;
        const auto done = [&](int i) { return record.steps[i].state == StepState::Done; };
        if (kept(record) && !several)
            notices.append(keptNotice(folder.path(), record.place.path(), record.replaced() == 1));
        else if (!kept(record))
            notices.append(record.replaced() == 1
                               ? mixedNotice(folder.path(), paths[done(0) ? 0 : 1], paths[done(0) ? 1 : 0])
                               : notFinishedNotice(folder.path()));
    }
    const QString notice = notices.join(u'\n');
    for (const FoundRecord &record : records) {
        if (applied(record))
            for (int i = 0; i < 2; ++i)
                if (record.steps[i].state == StepState::Waiting)
                    if (const QString reason = renameOver(record.steps[i].replacement.temporary, targets[i]);
                        !reason.isEmpty())
                        return {paths[i], reason, notice};
        if (kept(record))
            continue;
        if (const QString reason = removeFile(record.place); !reason.isEmpty())
            return {record.place.path(), reason, notice};
    }
    if (!records.isEmpty())
        if (const QString reason = folder.sync(); !reason.isEmpty())
            return {folder.path(), reason, notice};
    return {.notice = notice, .undecided = several};
}

// Whether a record, or anything under a record's name, is still in the folder.
bool holdsRecord(const Folder &folder)
{
    const QList<QByteArray> names = folder.names();
    return std::any_of(names.cbegin(), names.cend(), isRecordName);
}

// Removes the user's files in `folder` whose names start with `prefix` (in a folder others may
// write to; any such file elsewhere).
void removeStartingWith(const Folder &folder, const QByteArray &prefix)
{
    const bool shared = folder.othersMayWrite();
    for (const QByteArray &name : folder.names()) {
        struct stat status = {};
        if (!name.startsWith(prefix)
            || ::fstatat(folder.fd(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0
            || S_ISDIR(status.st_mode))
            continue;
        if (status.st_uid == ::geteuid() || !shared)
            removeFile({folder, name});
    }
}

} // namespace

QString commitRecordPath(const QString &folder)
{
    const QList<FoundRecord> found = findRecords(Folder::open(folder));
    return found.isEmpty() ? QString() : found.constFirst().place.path();
}

QByteArray temporaryPrefix(const QByteArray &target) { return '.' + target + temporaryMark.toByteArray(); }

DigestKind recordedDigest() { return *writtenFormat.digest; }

Written writeCommitRecord(const Folder &folder, const Replacements &replacements,
                          const std::array<QString, 2> &paths)
{
    const QByteArray text = recordText(replacements, paths);
    Written written = writeNewFile(folder, recordPrefix(), recordedDigest(),
                                   [&text](const Sink &sink) { return sink(text); });
    if (!written.error.isEmpty())
        removeFile(written.place);
    return written;
}

Recovery completeOrDiscard(const Folder &folder, const std::array<QString, 2> &paths,
                           const std::array<Place, 2> &targets)
{
    QList<FoundRecord> found = findRecords(folder);
    Recovery recovery = settleRecords(found, folder, paths, targets);
    // A record left in the folder may still name any of the temporary files.
    if (!recovery.reason.isEmpty() || holdsRecord(folder))
        return recovery;
    for (const Place &target : targets)
        removeStartingWith(target.folder, temporaryPrefix(target.name));
    return recovery;
}

} // namespace phonebook

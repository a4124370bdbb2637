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
constexpr QByteArrayView recordHeader = "abonentnik commit 2";
constexpr qint64 largestRecord = 1 << 16;
constexpr int recordFields = 5;

QByteArray recordText(const Replacements &replacements)
{
    QByteArray text = recordHeader.toByteArray() + '\n';
    for (const Replacement &step : replacements)
        text += nativePath(step.temporary).toPercentEncoding() + '\t'
                + nativePath(step.target).toPercentEncoding() + '\t' + QByteArray::number(step.stamp.size)
                + '\t' + QByteArray::number(step.stamp.device) + '\t' + QByteArray::number(step.stamp.inode)
                + '\n';
    return text + "end\n";
}

std::optional<Replacement> parseStep(const QByteArray &line)
{
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() != recordFields)
        return std::nullopt;
    bool sizeRead = false;
    bool deviceRead = false;
    bool inodeRead = false;
    Replacement step{QFile::decodeName(QByteArray::fromPercentEncoding(fields[0])),
                     QFile::decodeName(QByteArray::fromPercentEncoding(fields[1])),
                     {.exists = true,
                      .device = fields[3].toULongLong(&deviceRead),
                      .inode = fields[4].toULongLong(&inodeRead),
                      .size = fields[2].toLongLong(&sizeRead)}};
    if (!sizeRead || !deviceRead || !inodeRead)
        return std::nullopt;
    return step;
}

std::optional<Replacements> parseRecord(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() != 5 || lines[0] != recordHeader || lines[3] != "end" || !lines[4].isEmpty())
        return std::nullopt;
    Replacements replacements;
    for (int i = 0; i < 2; ++i) {
        const std::optional<Replacement> step = parseStep(lines[1 + i]);
        if (!step)
            return std::nullopt;
        replacements[i] = *step;
    }
    return replacements;
}

// Whether one step of a record is what a save of this target leaves: the new file, one of ours
// beside the target, still there as written, or gone because the target already is that file.
bool stepFits(const Replacement &step, const QString &target)
{
    if (step.target != target || !step.temporary.startsWith(temporaryPrefix(target))
        || QFileInfo(step.temporary).path() != folderOf(target))
        return false;
    const FileStamp temporary = linkStamp(step.temporary);
    struct stat status {};
    if (temporary.exists)
        return ::lstat(nativePath(step.temporary).constData(), &status) == 0 && S_ISREG(status.st_mode)
               && temporary.sameFile(step.stamp);
    return ::lstat(nativePath(target).constData(), &status) == 0 && S_ISREG(status.st_mode)
           && linkStamp(target).sameFile(step.stamp);
}

bool recordFits(const Replacements &replacements, const std::array<QString, 2> &targets)
{
    return stepFits(replacements[0], targets[0]) && stepFits(replacements[1], targets[1]);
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

// Reads the record in place, if any, and applies it when it fits; then removes it.
Recovery settleRecord(const QString &record, const std::array<QString, 2> &paths,
                      const std::array<QString, 2> &targets)
{
    const ReadResult text = readRegularFile(record, largestRecord);
    const std::optional<Replacements> replacements =
        text.error.isEmpty() ? parseRecord(text.bytes) : std::nullopt;
    Recovery recovery{.discarded = true};
    if (replacements && recordFits(*replacements, targets)) {
        recovery = applyReplacements(*replacements, paths);
        if (!recovery.reason.isEmpty())
            return recovery;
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
    return joinPath(folderOf(target), u'.' + QFileInfo(target).fileName() + temporaryMark);
}

QString writeCommitRecord(const QString &folder, const Replacements &replacements)
{
    const QString record = commitRecordPath(folder);
    const QByteArray text = recordText(replacements);
    const Written written = writeNewFile(record + u'-', [&text](int fd) { return writeAll(fd, text); });
    QString reason = written.error;
    if (reason.isEmpty()
        && ::rename(nativePath(written.path).constData(), nativePath(record).constData()) != 0)
        reason = systemError();
    if (!reason.isEmpty() && !written.path.isEmpty())
        QFile::remove(written.path);
    return reason;
}

Recovery applyReplacements(const Replacements &replacements, const std::array<QString, 2> &paths)
{
    for (int i = 0; i < 2; ++i) {
        const Replacement &step = replacements[i];
        if (!linkStamp(step.temporary).exists)
            continue; // renamed before the save stopped
        if (const QString reason = renameOver(step.temporary, step.target); !reason.isEmpty())
            return {paths[i], reason};
    }
    return {};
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

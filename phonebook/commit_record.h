#pragma once

#include "file_access.h"

#include <QByteArray>
#include <QString>

#include <array>

// The commit record of a pair save, the one sign that both new files are complete and may replace
// the old ones, and the recovery of an earlier save's leftovers at start: see docs/phonebook.md#saving
// and docs/phonebook.md#recovery.
namespace phonebook {

// One rename the record allows: a complete new file and the file it replaces.
struct Replacement {
    Place temporary{}; // the new file, beside the file it replaces
    FileDigest content{};
};
using Replacements = std::array<Replacement, 2>;

// A commit record of the user's that a phone book folder holds, empty when it holds none.
QString commitRecordPath(const QString &folder);

// The prefix of every temporary file written to replace the file named `target`, beside it.
QByteArray temporaryPrefix(const QByteArray &target);

// The digest a record written now states of each new file: the one writeNewFile() is to make.
DigestKind recordedDigest();

// Writes the record of a save of the data files `paths` under a new name of its own in the
// book's folder and flushes it; the folder is the caller's to flush.
Written writeCommitRecord(const Folder &folder, const Replacements &replacements,
                          const std::array<QString, 2> &paths);

// What dealing with an earlier save's leftovers did: the first rename that failed, if any.
struct Recovery {
    QString failedPath{};
    QString reason{};
    QString notice{};       // what the user is told about what was found, empty when nothing
    bool undecided = false; // several records have renames to do, and none was applied
};

// Deals with the leftovers of an earlier save of the data files `paths` of `folder`, which end
// at `targets`, a folder that only the user controls (see path_trust.h): completes, keeps or
// removes each record and the temporary files as docs/phonebook.md#recovery says. A rename or a
// folder flush that fails keeps its record, so that the next attempt finishes, and keeps what is
// to be told.
Recovery completeOrDiscard(const Folder &folder, const std::array<QString, 2> &paths,
                           const std::array<Place, 2> &targets);

} // namespace phonebook

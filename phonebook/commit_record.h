#pragma once

#include "file_access.h"

#include <QByteArray>
#include <QString>

#include <array>

// The commit record of a pair save, `.abonentnik-commit` in the phone book folder: the one sign
// that both new files are complete and may replace the old ones. It names each new file by its
// name beside the file it replaces, and tells it by what it holds (its size and a digest of its
// bytes), so that the record still means the same after the folder was moved, copied or mounted
// elsewhere, and a later look can tell a finished rename from a file that went missing.
namespace phonebook {

// One rename the record allows: a complete new file and the file it replaces.
struct Replacement {
    QString temporary{}; // the new file, beside the file it replaces
    FileDigest content{};
};
using Replacements = std::array<Replacement, 2>;

// The name of the commit record in a phone book folder.
QString commitRecordPath(const QString &folder);

// The prefix of every temporary file written to replace `target`, beside it.
QString temporaryPrefix(const QString &target);

// Writes the record of a save of the data files `paths` under a name of its own, flushes it,
// and renames it into place.
QString writeCommitRecord(const QString &folder, const Replacements &replacements,
                          const std::array<QString, 2> &paths);

// What dealing with an earlier save's leftovers did: the first rename that failed, if any.
struct Recovery {
    QString failedPath{};
    QString reason{};
    QString notice{}; // what the user is told about what was found, empty when nothing
};

// Deals with the leftovers of an earlier save of the data files `paths`, which end at `targets`.
// A record is completed when each new file it names is there as recorded or its target already
// holds it; a record of which no new file got in place and one is missing is removed with both
// files left as they are. Then the temporary files and unfinished records of any save are removed.
// In a folder others may write to, only the user's own plain files are applied or removed. A
// rename that fails keeps the record, so that the next attempt finishes.
Recovery completeOrDiscard(const QString &folder, const std::array<QString, 2> &paths,
                           const std::array<QString, 2> &targets);

} // namespace phonebook

#pragma once

#include "file_access.h"

#include <QByteArray>
#include <QString>

#include <array>

// The commit record of a pair save, `.abonentnik-commit-` and six random letters and digits in
// the phone book folder, created exclusively so that no neighbour can take its name beforehand:
// the one sign that both new files are complete and may replace the old ones. It names each new
// file by its name beside the file it replaces, and tells it by what it holds (its size and a
// digest of its bytes), so that the record still means the same after the folder was moved,
// copied or mounted elsewhere, and a later look can tell a finished rename from a file that went
// missing. An older program's record under the fixed name `.abonentnik-commit` is read alike.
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
// at `targets`, a folder that only the user controls (see path_trust.h); only plain files named
// like records are looked at. A record is completed when each new file it names is there as
// recorded or its target already holds it (an older record's new file told by its size, after
// its absolute paths and inodes no longer fit); one whose writing was cut short is removed
// without a word. When more than one of the user's records still has a rename to do (which no
// save under the book's lock leaves, only crashes in odd orders or copies), none is applied. A
// record not applied is kept with its files while any file it names is still there, else
// removed; either way the user is told, and told that names and numbers may not match only when
// such a record got one file in place. While any record stays, the temporary files stay too;
// else the user's temporary files of any save are removed. A rename or a folder flush that fails
// keeps its record, so that the next attempt finishes, and keeps what is to be told.
Recovery completeOrDiscard(const Folder &folder, const std::array<QString, 2> &paths,
                           const std::array<Place, 2> &targets);

} // namespace phonebook

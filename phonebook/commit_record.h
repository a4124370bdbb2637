#pragma once

#include "file_access.h"

#include <QString>

#include <array>

// The commit record of a pair save, `.abonentnik-commit` in the phone book folder: the one sign
// that both new files are complete and may replace the old ones. It names each new file, the
// file it replaces, and the new file's size and identity, so that a later look can tell a
// finished rename from a file that went missing.
namespace phonebook {

// One rename the record allows: a complete new file and the file it replaces.
struct Replacement {
    QString temporary{};
    QString target{};
    FileStamp stamp{}; // of the new file; a rename keeps it
};
using Replacements = std::array<Replacement, 2>;

// The name of the commit record in a phone book folder.
QString commitRecordPath(const QString &folder);

// The prefix of every temporary file written to replace `target`, beside it.
QString temporaryPrefix(const QString &target);

// Writes the record under a name of its own, flushes it, and renames it into place.
QString writeCommitRecord(const QString &folder, const Replacements &replacements);

// Renames each new file the record names that is not in place yet; the first failure.
struct Recovery {
    QString failedPath{};
    QString reason{};
    bool discarded = false; // a record was found that could not mean one finished save
};
Recovery applyReplacements(const Replacements &replacements, const std::array<QString, 2> &paths);

// Finishes a save whose record can only mean one finished save of these targets, then removes
// every leftover of any save: temporary files and records. Any other record is removed without
// renaming anything. A rename that fails keeps the record, so that the next attempt finishes.
Recovery completeOrDiscard(const QString &folder, const std::array<QString, 2> &paths,
                           const std::array<QString, 2> &targets);

} // namespace phonebook

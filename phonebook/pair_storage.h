#pragma once

#include "commit_record.h"
#include "file_access.h"
#include "line_codec.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The phone book's two data files as one pair: the names file ab.dll and the numbers file
// tel.dll, one entry a line, line i of one pairing with line i of the other. Plain functions,
// no widgets; the caller holds the folder's lock (book_lock.h), so no other phone book writes
// the folder meanwhile.
namespace phonebook {

// Files larger than this are not read: no phone book comes near it, and a device or a runaway
// file must not fill the memory.
constexpr qint64 largestDataFile = qint64(256) << 20;

// Files with more lines than this are not read either: the entries of the largest file accepted
// fit in about a gigabyte, where a file of nothing but line breaks would ask for many.
constexpr qsizetype largestLineCount = 2'000'000;

// One data file as this run found it.
struct DataFile {
    QString path{}; // as the folder names it; a symlink is followed when reading and writing
    common::PackedLines lines{};
    Encoding encoding = Encoding::Cp1251; // a file that does not exist yet is written in 1251
    QString readError{};                  // why an existing file could not be read
    FileStamp stamp{};                    // the file as read, or as this run last put it in place
    FileStamp written{}; // the file the last save of this run wrote, whether or not it got in place

    bool readable() const { return readError.isEmpty(); }
};

struct PhoneBook {
    QString folder{};
    DataFile names{};
    DataFile numbers{};
    QString notice{}; // what the user is told about the leftovers of an earlier save, if anything
    // Which folder or link on the way to the book's folder or a data file only the user (and
    // root) does not control, and why; empty when none.
    QString untrusted{};

    // Both files were read, so writing them keeps names and numbers paired, and the way to
    // them is the user's alone. Otherwise neither is ever written.
    bool writable() const { return names.readable() && numbers.readable() && untrusted.isEmpty(); }
};

// The folder `base` beside the program when it exists, else `base` in the user's data folder.
QString dataFolder(const QString &programFolder);

// Reads both files of a folder (docs/phonebook.md#reading); a missing folder or file is an empty
// list. Where the way fails the trust rule the files are read all the same but the book is not
// writable; otherwise the leftovers of an earlier save are dealt with first
// (docs/phonebook.md#recovery).
PhoneBook readPhoneBook(const QString &folder);

// Why the user cannot trust the book's folder (or the folders above it, where it does not exist
// yet) as the place of its lock, temporary files and records; empty when the user can.
QString untrustedFolder(const QString &folder);

// The steps of a save, in order, after each of which a test may inject a fault.
enum class SaveStep {
    NamesWritten,
    NumbersWritten,
    CommitRecorded,
    NamesReplaced,
    NumbersReplaced,
    Finished
};

// A fault injected after a step: the step fails for this reason, as a full disk or a lost
// folder would make it fail, or, with `crash`, the save stops dead there and leaves everything
// as a killed process would.
struct Fault {
    QString reason{};
    bool crash = false;
};
using FaultInjector = std::function<std::optional<Fault>(SaveStep)>;

struct SaveFailure {
    QString path{};
    QString reason{};
    bool recordLeft = false; // the commit record stays: the save is complete on disk but not in place
};

// Replaces both files with the lists as one change, in the steps of docs/phonebook.md#saving, so
// that a power cut at any point leaves the old pair or the new one; everything is done through the
// folders reached when the save begins, held open. Refuses, writing nothing, when the book is not
// writable. Creates the folder when needed.
std::optional<SaveFailure> savePhoneBook(PhoneBook &book, const common::PackedLines &names,
                                         const common::PackedLines &numbers, const FaultInjector &fault = {});

// The files of the book that another program changed, replaced, created or removed since this
// run read or wrote them.
QStringList changedOnDisk(const PhoneBook &book);

// Finishes the save that an earlier attempt of this run left with its commit record in place,
// so that the pair on disk is whole again; nothing when there is none. Fails, keeping the
// records, when other records with renames to do leave which came later untold.
std::optional<SaveFailure> finishCommittedSave(const PhoneBook &book);

} // namespace phonebook

#pragma once

#include "pair_storage.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

#include <pwd.h>
#include <sys/stat.h>

Q_DECLARE_METATYPE(phonebook::SaveStep)

// What the tests of the pair on disk share: the pairs they start from and save, a folder holding
// a pair, and the neighbour who shares a folder with the user.
namespace fixtures {

extern const QByteArray oldNames; // Иван, Пётр in 1251
extern const QByteArray oldNumbers;
extern const common::PackedLines newNames;
extern const common::PackedLines newNumbers;
extern const QByteArray newNamesBytes;
extern const QByteArray newNumbersBytes;

// The umask every test runs under, set before any save reads it, so that exactly one mode of a
// new file is right.
constexpr mode_t testUmask = 027;
// Test mode for the user's folders and the umask above; for each test's initTestCase.
void setUpStorageTests();

QByteArray contents(const QString &path);
void write(const QString &path, const QByteArray &bytes);
// Creates a file of exactly this mode with plain system calls, as a child of another user may.
bool writeRaw(const QByteArray &path, const QByteArray &bytes, mode_t mode = 0666);
struct stat statusOf(const QString &path);

// A folder holding a names file and a numbers file.
struct Fixture {
    QTemporaryDir dir;
    QString names() const { return dir.filePath("ab.dll"); }
    QString numbers() const { return dir.filePath("tel.dll"); }

    explicit Fixture(const QByteArray &namesBytes = oldNames, const QByteArray &numbersBytes = oldNumbers);
};

// Everything in a folder besides the pair itself.
QStringList leftovers(const QString &folder);
// Every entry under a folder, its own and its subfolders', with its inode, owner and what it
// holds (a link's text for a link).
QStringList everything(const QString &folder);

// A fault at one step of a save: a failure the save cleans up after, or a crash.
phonebook::FaultInjector faultAt(phonebook::SaveStep step, bool crash = false);

// The first line of a record as this version writes it and as the previous version wrote it.
extern const QByteArray currentHeader;
extern const QByteArray previousHeader;
// The digest, in hex, that a record with that first line states of a file's bytes: XXH3-128 in
// its canonical form, or BLAKE2b-256 in the previous version's.
QByteArray digestIn(const QByteArray &header, const QByteArray &bytes);
// A commit record as this version writes it, naming two new files beside their targets, with
// their sizes and digests.
QByteArray recordNaming(const QString &names, const QByteArray &namesBytes, const QString &numbers,
                        const QByteArray &numbersBytes);
// Where a record of the user's could be: under a name of its own, or under the fixed name an
// older program used.
QString ownRecordPath(const QString &folder);
QString olderRecordPath(const QString &folder);

// The neighbour: `nobody`, whom every Debian system has.
extern const passwd nobody;
extern const uid_t neighbour;
// Runs `work` in a child process as the user `nobody`, as a neighbour sharing the folder would;
// whether it ran to the end. Only plain system calls in the child.
bool asNeighbour(const std::function<bool()> &work);

} // namespace fixtures

/*
 * Makes the pairs of files, commit records and faults that the storage tests start from, and takes
 * listings of a folder that can be compared before and after a save. setUpStorageTests has to run
 * first, since the umask it sets decides the mode of files made later. A Fixture then writes its
 * pair into a temporary folder, and leftovers, everything and contents show what a save did there.
 * recordNaming takes its digests from digestIn, so a record made by hand agrees with the bytes
 * given to it.
 */
#include "pair_fixture.h"
#include "other_user.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>
#include <xxhash.h>

namespace fixtures {

const QByteArray oldNames = "\xC8\xE2\xE0\xED\r\n\xCF\xB8\xF2\xF0\r\n";
const QByteArray oldNumbers = "111\r\n222\r\n";
const common::PackedLines newNames = {"Иван", "Пётр", "Анна"};
const common::PackedLines newNumbers = {"111", "222", "333"};
const QByteArray newNamesBytes = "\xC8\xE2\xE0\xED\r\n\xCF\xB8\xF2\xF0\r\n\xC0\xED\xED\xE0\r\n";
const QByteArray newNumbersBytes = "111\r\n222\r\n333\r\n";

void setUpStorageTests()
{
    // Points QStandardPaths at test locations, so the user's own folders stay untouched.
    QStandardPaths::setTestModeEnabled(true);
    ::umask(testUmask);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

bool writeRaw(const QByteArray &path, const QByteArray &bytes, mode_t mode)
{
    // O_EXCL makes an existing file a failure. The umask cuts the mode given here, 0666 to 0640
    // under 027, so fchmod sets it again in full.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, mode);
    const bool written =
        fd >= 0 && ::fchmod(fd, mode) == 0 && ::write(fd, bytes.data(), bytes.size()) == bytes.size();
    // close stands first so that the descriptor is released even after a failed write.
    return ::close(fd) == 0 && written;
}

struct stat statusOf(const QString &path)
{
    struct stat status = {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

Fixture::Fixture(const QByteArray &namesBytes, const QByteArray &numbersBytes)
{
    write(names(), namesBytes);
    write(numbers(), numbersBytes);
}

QStringList leftovers(const QString &folder)
{
    // Hidden brings in names beginning with a dot, such as a commit record; System brings in
    // broken links and special files.
    QStringList found =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    found.removeAll("ab.dll");
    found.removeAll("tel.dll");
    return found;
}

QStringList everything(const QString &folder)
{
    QStringList found;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const struct stat status = statusOf(path);
        // Hex lets bytes of any value stand in a QString; an entry neither link nor regular file
        // holds nothing.
        const QByteArray held = S_ISLNK(status.st_mode)   ? QFile::encodeName(QFile::symLinkTarget(path))
                                : S_ISREG(status.st_mode) ? contents(path).toHex()
                                                          : QByteArray();
        found << QStringLiteral("%1 %2 %3 %4").arg(path).arg(status.st_ino).arg(status.st_uid).arg(held);
    }
    // The iterator promises no order; sorted lists can be compared directly.
    found.sort();
    return found;
}

phonebook::FaultInjector faultAt(phonebook::SaveStep step, bool crash)
{
    return [step, crash](phonebook::SaveStep now) -> std::optional<phonebook::Fault> {
        if (now != step)
            return std::nullopt;
        return phonebook::Fault{QStringLiteral("сбой"), crash};
    };
}

const QByteArray currentHeader = "abonentnik commit 4";
const QByteArray previousHeader = "abonentnik commit 3";

QByteArray digestIn(const QByteArray &header, const QByteArray &bytes)
{
    if (header == previousHeader)
        return QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256).toHex();
    // The canonical form has a fixed byte order, so the 32 hex digits are the same on every
    // machine.
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits(bytes.constData(), size_t(bytes.size())));
    return QByteArray(reinterpret_cast<const char *>(canonical.digest), sizeof canonical.digest).toHex();
}

QByteArray recordNaming(const QString &names, const QByteArray &namesBytes, const QString &numbers,
                        const QByteArray &numbersBytes)
{
    // Percent encoding keeps a tab or line feed in a name from being taken for the end of a field
    // or line.
    const auto step = [](const QString &temporary, const char *target, const QByteArray &bytes) {
        return QFile::encodeName(temporary).toPercentEncoding() + '\t' + target + '\t'
               + QByteArray::number(bytes.size()) + '\t' + digestIn(currentHeader, bytes) + '\n';
    };
    return currentHeader + '\n' + step(names, "ab.dll", namesBytes) + step(numbers, "tel.dll", numbersBytes)
           + "end\n";
}

QString ownRecordPath(const QString &folder) { return QDir(folder).filePath(".abonentnik-commit-Rr56Tt"); }
QString olderRecordPath(const QString &folder) { return QDir(folder).filePath(".abonentnik-commit"); }

// Must stay above neighbour, which reads it: the constants of one file are initialised in the
// order they are written.
const passwd nobody = [] {
    const passwd *found = ::getpwnam("nobody");
    return found ? *found : passwd{};
}();
const uid_t neighbour = nobody.pw_uid;

bool asNeighbour(const std::function<bool()> &work) { return testing::runAsToEnd(nobody, work); }

} // namespace fixtures

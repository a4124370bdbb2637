#include "other_user.h"
#include "pair_storage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>

#include <QElapsedTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using phonebook::SaveStep;

// Qt Test keeps table columns by metatype, so `SaveStep` has to be declared here before
// `addColumn` and `QFETCH` can carry it.
Q_DECLARE_METATYPE(SaveStep)

namespace {

// These are the exact bytes on disk, one byte a letter, so each of the two names takes 4 + 2 = 6
// bytes and the file 12. Several tests rely on that size, and on the old and new contents
// differing in length.
const QByteArray oldNames = "\xC8\xE2\xE0\xED\r\n\xCF\xB8\xF2\xF0\r\n"; // Иван, Пётр in 1251
const QByteArray oldNumbers = "111\r\n222\r\n";
// The lines handed to a save, and below them the bytes that must come out. All three names fit
// code page 1251, so a file read as 1251 stays in it: 3 × 6 = 18 bytes of names and 3 × 5 = 15 of
// numbers.
const common::PackedLines newNames = {"Иван", "Пётр", "Анна"};
const common::PackedLines newNumbers = {"111", "222", "333"};
const QByteArray newNamesBytes = "\xC8\xE2\xE0\xED\r\n\xCF\xB8\xF2\xF0\r\n\xC0\xED\xED\xE0\r\n";
const QByteArray newNumbersBytes = "111\r\n222\r\n333\r\n";

// A file that cannot be opened gives a marker text instead of an empty array, so a missing file
// can never pass a comparison with an expected empty one.
QByteArray contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// The address space this process holds now, in bytes.
rlim_t addressSpace()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The kernel states the size in kB, and the shift by 10 turns it into bytes: 2048 kB gives
    // 2097152. If the line is not found, the capture is empty and the result is 0.
    const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("VmSize:\\s*(\\d+) kB"))
                                             .match(QString::fromLatin1(status.readAll()));
    return rlim_t(size.captured(1).toULongLong()) << 10;
}

// Opening for writing truncates an existing file in place, so it keeps its inode, mode and owner;
// the tests on changes by others depend on that. A failed QVERIFY2 marks the test as failed but
// returns only from this helper, not from the test that called it.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

// A folder holding a names file and a numbers file.
struct Fixture {
    // The folder and all it holds are removed when the fixture goes out of scope. Tests that
    // change the folder's mode have to make it writable again before that.
    QTemporaryDir dir;
    QString names() const { return dir.filePath("ab.dll"); }
    QString numbers() const { return dir.filePath("tel.dll"); }

    // Both files exist after construction, by default with the old pair. A test that needs one
    // missing, or something else in its place, removes it first.
    Fixture(const QByteArray &namesBytes = oldNames, const QByteArray &numbersBytes = oldNumbers)
    {
        write(names(), namesBytes);
        write(numbers(), numbersBytes);
    }
};

// Everything in a folder besides the pair itself.
QStringList leftovers(const QString &folder)
{
    // Temporaries and commit records begin with a dot, so without `Hidden` they would go
    // unnoticed; `System` adds sockets, FIFOs and broken links. The list comes sorted by name,
    // which lets the tests compare it with a fixed list.
    QStringList found =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    found.removeAll("ab.dll");
    found.removeAll("tel.dll");
    return found;
}

// Builds the callback that a save consults at its steps. It captures by value, so it stays valid
// after this function returns. Every step but the chosen one gets `nullopt`, which lets the save
// go on; the chosen one gets a fault with a reason text that the tests look for again in the
// failure.
phonebook::FaultInjector faultAt(SaveStep step, bool crash = false)
{
    return [step, crash](SaveStep now) -> std::optional<phonebook::Fault> {
        if (now != step)
            return std::nullopt;
        return phonebook::Fault{QStringLiteral("сбой"), crash};
    };
}

struct stat statusOf(const QString &path)
{
    struct stat status = {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

// The neighbour: `nobody`, whom every Debian system has.
const passwd nobody = [] {
    // `getpwnam` returns a pointer into storage that later lookups may reuse, so the structure is
    // copied. The uid and gid stay valid in the copy, while its string members still point into
    // the library's storage.
    const passwd *found = ::getpwnam("nobody");
    return found ? *found : passwd{};
}();
// Initialised after `nobody` because it stands below it in the same file; moved above it, it would
// read a structure not filled in yet.
const uid_t neighbour = nobody.pw_uid;
// Chosen so that a new file's mode is distinctive: 0666 & ~027 is 0640, whereas the common umask
// 022 would give 0644.
constexpr mode_t testUmask = 027;

// Runs `work` in a child process as the user `nobody`, as a neighbour sharing the folder would;
// whether it ran to the end. Only plain system calls in the child.
bool asNeighbour(const std::function<bool()> &work) { return testing::runAsToEnd(nobody, work); }

// Reports failure by its result instead of a QVERIFY, because it also runs in the child process,
// where a Qt Test check would not reach the parent's report.
bool writeRaw(const QByteArray &path, const QByteArray &bytes, mode_t mode = 0666)
{
    // `O_EXCL` makes the call fail if the name is taken, even by a link, so a test never writes
    // into something already there. The umask would cut 0666 down to 0640, hence the `fchmod` that
    // sets the mode as asked.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, mode);
    const bool written =
        fd >= 0 && ::fchmod(fd, mode) == 0 && ::write(fd, bytes.data(), bytes.size()) == bytes.size();
    // The close runs whether or not the write succeeded, so no descriptor is left open. After a
    // failed open it is called with -1 and fails as well, which gives false either way.
    return ::close(fd) == 0 && written;
}

// A commit record naming two new files beside their targets, with their sizes and digests.
QByteArray recordNaming(const QString &names, const QByteArray &namesBytes, const QString &numbers,
                        const QByteArray &numbersBytes)
{
    // One line of the record: the new file's name, its target, the size and the digest, parted by
    // tabs. Percent-encoding keeps a tab or line break in a name from splitting the line, and
    // leaves a plain name such as `.ab.dll.abonentnik-Qx12Zz` unchanged. For "X\r\n" the size is
    // 3, and the 32-byte digest takes 64 hex digits.
    const auto step = [](const QString &temporary, const char *target, const QByteArray &bytes) {
        return QFile::encodeName(temporary).toPercentEncoding() + '\t' + target + '\t'
               + QByteArray::number(bytes.size()) + '\t'
               + QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256).toHex() + '\n';
    };
    // The names line comes before the numbers line, and the closing `end` marks the record as
    // complete; tests that drop or alter that last line expect the record to be ignored.
    return "abonentnik commit 3\n" + step(names, "ab.dll", namesBytes)
           + step(numbers, "tel.dll", numbersBytes) + "end\n";
}

// Every entry under a folder, its own and its subfolders', with its inode, owner and what it
// holds (a link's text for a link).
QStringList everything(const QString &folder)
{
    QStringList found;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const struct stat status = statusOf(path);
        const QByteArray held = S_ISLNK(status.st_mode)   ? QFile::encodeName(QFile::symLinkTarget(path))
                                : S_ISREG(status.st_mode) ? contents(path).toHex()
                                                          : QByteArray();
        found << QStringLiteral("%1 %2 %3 %4").arg(path).arg(status.st_ino).arg(status.st_uid).arg(held);
    }
    found.sort();
    return found;
}

// Where a record of the user's could be: under a name of its own, or under the fixed name an
// older program used.
QString ownRecordPath(const QString &folder) { return QDir(folder).filePath(".abonentnik-commit-Rr56Tt"); }
QString olderRecordPath(const QString &folder) { return QDir(folder).filePath(".abonentnik-commit"); }

} // namespace

// The pair on disk: reading only what can be read safely, writing a pair or nothing, finishing
// or dropping what a stopped save left, links, owners, and changes made by other programs.
class PairStorageTests : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this slot once before the other tests. Test mode moves the standard locations
    // to separate folders, so the test that asks for the user's data folder does not touch the
    // real one.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Before any save reads it, so that exactly one mode of a new file is right.
        ::umask(testUmask);
    }

    // Every non-empty row ends its lines with CR LF, the form a save writes, so a round trip must
    // give back the very same bytes. The rows differ in encoding, byte order mark, empty lines and
    // odd characters.
    void unchangedFileIsWrittenBackByteForByte_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("names");
        QTest::addColumn<QByteArray>("numbers");
        QTest::newRow("empty files") << QByteArray() << QByteArray();
        QTest::newRow("1251") << oldNames << oldNumbers;
        QTest::newRow("UTF-8") << QByteArray("Пётр\r\n\r\nАнна\r\n") << QByteArray("+7 (900) 1\r\n\r\n2\r\n");
        // The literal is split after the mark because a hex escape takes in all the hex digits
        // that follow: `\xBF1` would be read as one escape, too large for a char.
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBFПётр\r\n") << QByteArray("\xEF\xBB\xBF" "1\r\n");
        // The lengths are given because the text holds NUL bytes, at which a plain C string would
        // end. Both arrays are a 2-byte mark and three 2-byte units: a letter or digit, CR and LF,
        // so 8 bytes. In the second one the split keeps `\0` and the digit 1 from becoming the
        // octal escape `\01`.
        QTest::newRow("UTF-16 LE and BE") << QByteArray("\xFF\xFE\x1F\x04\r\0\n\0", 8) << QByteArray("\xFE\xFF\0" "1\0\r\0\n", 8);
        QTest::newRow("NUL and spaces") << QByteArray(" a\0 \r\n", 6) << QByteArray("\0\r\n", 3);
        // clang-format on
    }
    void unchangedFileIsWrittenBackByteForByte()
    {
        QFETCH(QByteArray, names);
        QFETCH(QByteArray, numbers);
        Fixture fixture(names, numbers);
        // The lines just read are saved again unchanged, so any difference in the bytes comes from
        // decoding or encoding. An empty optional from `savePhoneBook` means success, here and in
        // the other tests.
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(phonebook::savePhoneBook(book, book.names.lines, book.numbers.lines), std::nullopt);
        QCOMPARE(contents(fixture.names()), names);
        QCOMPARE(contents(fixture.numbers()), numbers);
        QCOMPARE(leftovers(fixture.dir.path()), QStringList());
    }

    void savedFileIsRewrittenWithCrLf()
    {
        // A lone LF and a lone CR both count as line breaks, and the last line has none at all.
        // After the save each line ends in CR LF, so "a\nb" of 3 bytes becomes "a\r\nb\r\n" of 6.
        Fixture fixture("a\nb", "1\r2");
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(phonebook::savePhoneBook(book, book.names.lines, book.numbers.lines), std::nullopt);
        QCOMPARE(contents(fixture.names()), QByteArray("a\r\nb\r\n"));
        QCOMPARE(contents(fixture.numbers()), QByteArray("1\r\n2\r\n"));
    }

    void eachFileKeepsItsOwnEncoding()
    {
        // The names carry a UTF-8 mark and the numbers are plain ASCII without one. The literal is
        // split because `A` is a hex digit and would join the escape before it.
        Fixture fixture("\xEF\xBB\xBF"
                        "A\r\n",
                        "1\r\n");
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        // The letter `ä` does not exist in code page 1251, so the numbers file has to change to
        // UTF-8 with a mark rather than lose the letter. The names file was UTF-8 already and
        // stays so; the two encodings are chosen separately.
        QCOMPARE(phonebook::savePhoneBook(book, {"A", "Борис"}, {"1", "Mä"}), std::nullopt);
        QCOMPARE(contents(fixture.names()), QByteArray("\xEF\xBB\xBF"
                                                       "A\r\nБорис\r\n"));
        QCOMPARE(contents(fixture.numbers()), QByteArray("\xEF\xBB\xBF"
                                                         "1\r\nMä\r\n"));
        QCOMPARE(phonebook::readPhoneBook(fixture.dir.path()).numbers.lines.toStringList(),
                 QStringList({"1", "Mä"}));
    }

    // A file that a save had to turn into UTF-8 stays UTF-8 at the next save of the same run,
    // even when the new lines would fit code page 1251 again.
    void encodingChosenBySaveIsKeptNextSave()
    {
        Fixture fixture;
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        // This save moves the names to UTF-8 because of `ä` and has to note that in `book`, since
        // the next save uses the same object without reading again. The numbers fit their encoding
        // throughout and never get a mark.
        QCOMPARE(phonebook::savePhoneBook(book, {"Иван", "Mä"}, {"1", "2"}), std::nullopt);
        QCOMPARE(contents(fixture.names()), QByteArray("\xEF\xBB\xBFИван\r\nMä\r\n"));
        QCOMPARE(phonebook::savePhoneBook(book, {"Иван"}, {"1"}), std::nullopt);
        QCOMPARE(contents(fixture.names()), QByteArray("\xEF\xBB\xBFИван\r\n"));
        QCOMPARE(contents(fixture.numbers()), QByteArray("1\r\n"));
    }

    void utf16FileIsWrittenBackInUtf16()
    {
        Fixture fixture(QByteArray("\xFF\xFE\x10\x04\r\0\n\0", 8), "1\r\n");
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(book.names.lines.toStringList(), QStringList({"А"}));
        // The emoji lies outside the 16-bit range and is written as the surrogate pair D83D DE00,
        // in little-endian order 3D D8 00 DE. The expected size is 2 for the mark, 2 + 4 for the
        // first line and 4 + 4 for the second, 16 bytes in all.
        QCOMPARE(phonebook::savePhoneBook(book, {"А", "😀"}, {"1", "2"}), std::nullopt);
        QCOMPARE(contents(fixture.names()),
                 QByteArray("\xFF\xFE\x10\x04\r\0\n\0\x3D\xD8\x00\xDE\r\0\n\0", 16));
        QCOMPARE(contents(fixture.numbers()), QByteArray("1\r\n2\r\n"));
    }

    void differentLengthsAreKept()
    {
        // Three names and one number: the reader neither pads the shorter file nor cuts the longer
        // one, and the save writes two names and four numbers just as given. Matching the lines up
        // is left to the caller.
        Fixture fixture("a\r\nb\r\nc\r\n", "1\r\n");
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(book.names.lines.toStringList(), QStringList({"a", "b", "c"}));
        QCOMPARE(book.numbers.lines.toStringList(), QStringList({"1"}));
        QCOMPARE(phonebook::savePhoneBook(book, {"a", "b"}, {"1", "2", "3", "4"}), std::nullopt);
        QCOMPARE(contents(fixture.names()), QByteArray("a\r\nb\r\n"));
        QCOMPARE(contents(fixture.numbers()), QByteArray("1\r\n2\r\n3\r\n4\r\n"));
    }

    void missingFilesAreEmpty_data()
    {
        QTest::addColumn<bool>("names");
        QTest::addColumn<bool>("numbers");
        QTest::newRow("no names file") << false << true;
        QTest::newRow("no numbers file") << true << false;
        QTest::newRow("neither") << false << false;
    }
    void missingFilesAreEmpty()
    {
        QFETCH(bool, names);
        QFETCH(bool, numbers);
        Fixture fixture;
        // The fixture makes both files, so a false column means taking one away again. A missing
        // file reads as no lines but does not make the book unwritable, unlike a file that is
        // there and cannot be read.
        if (!names)
            QFile::remove(fixture.names());
        if (!numbers)
            QFile::remove(fixture.numbers());
        const phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(book.names.lines.toStringList(), names ? QStringList({"Иван", "Пётр"}) : QStringList());
        QCOMPARE(book.numbers.lines.toStringList(), numbers ? QStringList({"111", "222"}) : QStringList());
        QVERIFY(book.writable());
    }

    void missingFolderIsEmptyAndCreatedAtSave()
    {
        QTemporaryDir dir;
        // Neither `nested` nor `base` exists, so the save has to create two levels. The native
        // separators match the form in which the book states its paths below.
        const QString folder = QDir::toNativeSeparators(dir.filePath("nested/base"));
        phonebook::PhoneBook book = phonebook::readPhoneBook(folder);
        QCOMPARE(book.names.lines.toStringList(), QStringList());
        QVERIFY(book.writable());
        QCOMPARE(book.names.path, folder + QDir::separator() + "ab.dll");
        QCOMPARE(book.numbers.path, folder + QDir::separator() + "tel.dll");
        // Reading must have no side effect on disk: looking at an absent folder does not create
        // it, only a save does.
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(phonebook::savePhoneBook(book, {"Ира"}, {"5"}), std::nullopt);
        // With no earlier file to take an encoding from, lines that fit code page 1251 are written
        // in it: three letters and CR LF.
        QCOMPARE(contents(book.names.path), QByteArray("\xC8\xF0\xE0\r\n"));
        QCOMPARE(contents(book.numbers.path), QByteArray("5\r\n"));
        QCOMPARE(leftovers(folder), QStringList());
    }

    void dataFolderIsBesideTheProgramWhenItExists()
    {
        QTemporaryDir program;
        const QString userFolder = QDir::toNativeSeparators(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/base");
        // The folder beside the program counts only once it exists. The same call gives the user's
        // folder before the `mkdir` and the program's folder after it, so the answer must not be
        // remembered between calls.
        QCOMPARE(phonebook::dataFolder(program.path()), userFolder);
        QVERIFY(QDir(program.path()).mkdir("base"));
        QCOMPARE(phonebook::dataFolder(program.path()), QDir::toNativeSeparators(program.filePath("base")));
    }

    // Anything but a regular file of sane size is an unread file: reading neither blocks nor
    // fills the memory, and then neither file of the pair is ever written.
    void unreadableFileStopsBothFromBeingWritten_data()
    {
        // `kind` says what takes the file's place, and for the two device rows it is the link's
        // target itself. `namesFile` picks which of the two files is spoilt; the other must remain
        // readable and untouched.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("namesFile");
        QTest::newRow("a folder in place of the names") << "folder" << true;
        QTest::newRow("a folder in place of the numbers") << "folder" << false;
        QTest::newRow("no read permission") << "mode 000" << true;
        QTest::newRow("a FIFO") << "fifo" << true;
        QTest::newRow("a socket") << "socket" << false;
        QTest::newRow("a link to /dev/zero") << "/dev/zero" << false;
        QTest::newRow("a link to /dev/urandom") << "/dev/urandom" << true;
        QTest::newRow("a file over the size limit") << "huge" << false;
        QTest::newRow("a file over the line limit") << "flood" << true;
    }
    void unreadableFileStopsBothFromBeingWritten()
    {
        QFETCH(QString, kind);
        QFETCH(bool, namesFile);
        Fixture fixture;
        const QString path = namesFile ? fixture.names() : fixture.numbers();
        const QByteArray native = QFile::encodeName(path);
        // Taken from the other file of the pair, the one that stays good, to show after the
        // refused save that it was not written either.
        const QByteArray before = contents(namesFile ? fixture.numbers() : fixture.names());
        int socketFd = -1;
        QVERIFY(QFile::remove(path));
        if (kind == "folder") {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == "mode 000") {
            if (::geteuid() == 0)
                QSKIP("permissions do not stop root from reading");
            write(path, "x\r\n");
            QVERIFY(QFile::setPermissions(path, {}));
        } else if (kind == "fifo") {
            // Opening a FIFO for reading blocks until someone opens it for writing, and nobody
            // does here, so a reader that simply opened it would hang the test.
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        } else if (kind == "socket") {
            socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The path must fit `sun_path` together with its closing NUL, so a path as long as the
            // array is already too long. The structure was zeroed above, so the copy below needs
            // no terminator of its own; `bind` then creates the socket file at that path.
            if (native.size() >= qsizetype(sizeof address.sun_path))
                QSKIP("the temporary folder's path is too long for a socket");
            std::memcpy(address.sun_path, native.constData(), native.size());
            QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        } else if (kind == "huge") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(phonebook::largestDataFile + 1)); // sparse: takes no disk space
        } else if (kind == "flood") {
            // One line break more than the limit. Such a file is small in bytes but would give too
            // many entries, so the line count has to be checked apart from the size.
            write(path, QByteArray(phonebook::largestLineCount + 1, '\n'));
        } else {
            QVERIFY(QFile::link(kind, path));
        }
        QElapsedTimer clock;
        clock.start();
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        // The refusal has to show in several places: the spoilt file is unreadable and has no
        // lines, and the whole book is unwritable, yet the other file's two lines are still there
        // to be shown.
        const phonebook::DataFile &unread = namesFile ? book.names : book.numbers;
        QVERIFY2(!unread.readable(), qPrintable(kind));
        QVERIFY(!book.writable());
        QCOMPARE(unread.lines.toStringList(), QStringList());
        QCOMPARE((namesFile ? book.numbers : book.names).lines.size(), 2);

        // The save must fail because of the file that was not read, and name that one in `path`,
        // even when the other file could have been written.
        const auto failure = phonebook::savePhoneBook(book, {"Новый"}, {"333"});
        QVERIFY(failure);
        QCOMPARE(failure->path, path);
        QCOMPARE(contents(namesFile ? fixture.numbers() : fixture.names()), before);
        QCOMPARE(leftovers(fixture.dir.path()), QStringList());
        if (socketFd >= 0)
            ::close(socketFd);
    }

    // Files within the size limit that would take far more memory than their size, read in a
    // child whose address space is limited to what it has plus 1 GiB: a flood of line breaks is
    // an unreadable file and a single 64 MiB line is one entry, and neither runs out of memory.
    void oddFilesReadWithinMemory_data()
    {
        // The row bytes are made in the parent, before its address space is measured. If a reader
        // kept just 8 bytes for each of the 128 Mi line breaks, that alone would take 1 GiB, the
        // child's whole allowance.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        QTest::newRow("128 MiB of line breaks") << QByteArray(qsizetype(128) << 20, '\n') << false;
        QTest::newRow("one line of 64 MiB") << QByteArray(qsizetype(64) << 20, 'x') << true;
    }
    void oddFilesReadWithinMemory()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer reserves far more address space than any limit would allow");
#endif
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        Fixture fixture;
        write(fixture.names(), bytes);
        // Kept because `bytes` is cleared before the fork, while the child still has to compare
        // the length of the single line with it.
        const qsizetype size = bytes.size();
        bytes.clear();
        // Measured here, just before the fork, because the child starts with a copy of this
        // address space. A parent of 500 MiB gives a limit of about 1.5 GiB; a fixed limit could
        // be used up before the read begins.
        const rlim_t limit = addressSpace() + (rlim_t(1) << 30);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // The child must end through `_exit`. Returning from the slot instead would destroy the
        // fixture, removing the folder under the parent, and would run the remaining tests a
        // second time. Its verdict travels back as the exit code.
        if (child == 0) {
            const rlimit bound{limit, limit};
            ::setrlimit(RLIMIT_AS, &bound);
            ::alarm(60); // a child stuck after running out of memory ends, and fails the test
            const phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
            const bool expected = readable
                                      ? book.names.lines.size() == 1 && book.names.lines.at(0).size() == size
                                      : !book.names.readable() && book.numbers.readable();
            ::_exit(expected ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // A child ended by a signal has not exited in this sense. That covers the alarm's signal
        // as well as the abort that follows an allocation failure nobody caught.
        QVERIFY2(WIFEXITED(status), "the child died or hung, out of memory");
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    // A file of up to the limit is read whole, a larger one not at all, also when it turns out
    // larger than it said when opened, as a file that grows while read does (a /proc file
    // states no size and holds a kilobyte or more).
    void fileIsReadWholeUpToTheLimit_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("read");
        // The file holds 12 bytes, so the three rows use limits of 13, 12 and 11: the limit itself
        // is still allowed, and one byte less refuses the file.
        const qint64 size = qint64(oldNames.size());
        QTest::newRow("one byte under the limit") << QString() << size + 1 << true;
        QTest::newRow("just the limit") << QString() << size << true;
        QTest::newRow("one byte over the limit") << QString() << size - 1 << false;
        QTest::newRow("grows past the limit while read") << "/proc/self/status" << qint64(100) << false;
        QTest::newRow("grows within the limit while read")
            << "/proc/self/status" << (qint64(1) << 20) << true;
    }
    void fileIsReadWholeUpToTheLimit()
    {
        QFETCH(QString, path);
        QFETCH(qint64, limit);
        QFETCH(bool, read);
        Fixture fixture;
        // An empty path stands for the fixture's own file, whose name is not known while the table
        // is being filled, because the fixture is made for each row.
        if (path.isEmpty())
            path = fixture.names();
        const phonebook::ReadResult file = phonebook::readRegularFile(path, limit);
        QCOMPARE(file.error.isEmpty(), read);
        if (!read) {
            // A refused file gives no bytes at all, not the part read before the limit was passed,
            // so a caller cannot take a cut-off file for a whole one.
            QCOMPARE(file.bytes, QByteArray());
        } else if (path == fixture.names()) {
            QCOMPARE(file.bytes, oldNames);
        } else {
            // The exact contents of this file change from read to read, so the test checks that
            // the last line is complete and that more came than the 100 bytes at which the row
            // above stops.
            QVERIFY(file.bytes.endsWith('\n'));
            QVERIFY2(file.bytes.size() > 100, file.bytes.constData());
        }
    }

    // A fault after each step of a save stops it there, either as a failure that the save
    // cleans up after or as a crash that leaves everything lying. The next read finds the old
    // pair before the commit record exists and the new pair once it does, and no leftovers.
    void stoppedSaveLeavesWholePair_data()
    {
        QTest::addColumn<SaveStep>("step");
        QTest::addColumn<bool>("crash");
        QTest::addColumn<bool>("newPair");
        const std::pair<const char *, SaveStep> steps[] = {
            {"names written", SaveStep::NamesWritten},       {"numbers written", SaveStep::NumbersWritten},
            {"commit recorded", SaveStep::CommitRecorded},   {"names replaced", SaveStep::NamesReplaced},
            {"numbers replaced", SaveStep::NumbersReplaced}, {"finished", SaveStep::Finished}};
        // Six steps, each as a failure and as a crash, give twelve rows. The comparison with
        // `CommitRecorded` relies on the enumerators standing in the order in which a save goes
        // through them: a fault at either written step leads back to the old pair, one at any
        // later step to the new pair.
        for (const auto &[name, step] : steps)
            for (const bool crash : {false, true})
                QTest::addRow("%s, %s", crash ? "crash" : "failure", name)
                    << step << crash << (step >= SaveStep::CommitRecorded);
    }
    void stoppedSaveLeavesWholePair()
    {
        QFETCH(SaveStep, step);
        QFETCH(bool, crash);
        QFETCH(bool, newPair);
        Fixture fixture;
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        const auto failure = phonebook::savePhoneBook(book, newNames, newNumbers, faultAt(step, crash));
        // The save reports a failure even when the fault comes after the commit and the new pair
        // will win, so a failure result does not tell which pair the next read finds.
        QVERIFY(failure);
        QCOMPARE(failure->reason, QStringLiteral("сбой"));
        if (!crash && step < SaveStep::CommitRecorded) // a failed save cleans up at once
            QCOMPARE(leftovers(fixture.dir.path()), QStringList());
        // The files in place are always whole: the old or the new one, never a truncated one.
        QVERIFY(contents(fixture.names()) == oldNames || contents(fixture.names()) == newNamesBytes);
        // Each file is checked by itself because at this point they may belong to different pairs:
        // after `NamesReplaced` the names are new and the numbers still old. Only the read that
        // follows has to make them match.
        QVERIFY(contents(fixture.numbers()) == oldNumbers || contents(fixture.numbers()) == newNumbersBytes);

        const phonebook::PhoneBook next = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(contents(fixture.names()), newPair ? newNamesBytes : oldNames);
        QCOMPARE(contents(fixture.numbers()), newPair ? newNumbersBytes : oldNumbers);
        QVERIFY(next.writable());
        QCOMPARE(leftovers(fixture.dir.path()), QStringList());
    }

    // A second save in the same run first finishes the one the first left committed.
    void retryAfterCommittedSaveKeepsPairsWhole()
    {
        Fixture fixture;
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        // Leaves the disk halfway: new names, old numbers, and the record with the numbers'
        // temporary still to be applied.
        QVERIFY(phonebook::savePhoneBook(book, newNames, newNumbers, faultAt(SaveStep::NamesReplaced, true)));
        // The half-applied state is the book's own doing and must not be reported as another
        // program's change, or the user would be warned about their own save.
        QCOMPARE(phonebook::changedOnDisk(book), QStringList());
        // This save also fails, but early, before it has a record of its own. The new pair found
        // below can therefore only come from finishing the earlier commit first, and nothing of
        // "X" and "9" has reached the files.
        QVERIFY(phonebook::savePhoneBook(book, {"X"}, {"9"}, faultAt(SaveStep::NamesWritten)));
        QCOMPARE(contents(fixture.names()), newNamesBytes);
        QCOMPARE(contents(fixture.numbers()), newNumbersBytes);
        QCOMPARE(phonebook::changedOnDisk(book), QStringList());
        QCOMPARE(phonebook::savePhoneBook(book, {"X"}, {"9"}), std::nullopt);
        QCOMPARE(contents(fixture.names()), QByteArray("X\r\n"));
        QCOMPARE(contents(fixture.numbers()), QByteArray("9\r\n"));
        QCOMPARE(leftovers(fixture.dir.path()), QStringList());
    }

    // What other runs, copies or programs leave in the folder: only a complete commit record of
    // this folder's own files is ever acted on; the rest of ours is removed, foreign files stay.
    void strayLeftoversNeverReplaceTheGoodPair_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("temporary names file") << "names temporary";
        QTest::newRow("temporary numbers file") << "numbers temporary";
        QTest::newRow("both temporary files") << "both temporaries";
        QTest::newRow("unfinished commit record") << "record temporary";
        QTest::newRow("torn commit record") << "torn record";
        QTest::newRow("record of files that are gone") << "record without files";
        QTest::newRow("record of files that are gone, under the older fixed name")
            << "older record without files";
        QTest::newRow("record with a wrong size") << "wrong size";
        QTest::newRow("record naming foreign files") << "foreign record";
        QTest::newRow("a folder named like the older record") << "record folder";
        QTest::newRow("a folder with files named like the older record") << "full record folder";
        QTest::newRow("a folder named like a record") << "new record folder";
        QTest::newRow("old fixed names .new") << "old names";
    }
    void strayLeftoversNeverReplaceTheGoodPair()
    {
        QFETCH(QString, kind);
        Fixture fixture;
        QTemporaryDir elsewhere;
        const QString folder = fixture.dir.path();
        const QString namesTemporary = fixture.dir.filePath(".ab.dll.abonentnik-Qx12Zz");
        const QString numbersTemporary = fixture.dir.filePath(".tel.dll.abonentnik-Pp34Yy");
        // A record naming the new files as given (a name beside the target, or a path
        // elsewhere), each of three bytes whose digest the record holds.
        const auto record = [&](const QString &names, const QString &numbers, qint64 namesSize, bool ended,
                                const QString &path) {
            const auto step = [](const QString &temporary, const char *target, qint64 size,
                                 const QByteArray &bytes) {
                return QFile::encodeName(temporary).toPercentEncoding() + '\t' + target + '\t'
                       + QByteArray::number(size) + '\t'
                       + QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256).toHex() + '\n';
            };
            const QByteArray text = "abonentnik commit 3\n" + step(names, "ab.dll", namesSize, "X\r\n")
                                    + step(numbers, "tel.dll", 3, "9\r\n");
            write(path, ended ? text + "end\n" : text);
        };
        const QString namesName = QFileInfo(namesTemporary).fileName();
        const QString numbersName = QFileInfo(numbersTemporary).fileName();
        QStringList kept;
        if (kind == "names temporary" || kind == "both temporaries")
            write(namesTemporary, "X\r\n");
        if (kind == "numbers temporary" || kind == "both temporaries")
            write(numbersTemporary, "9\r\n");
        if (kind == "record temporary") {
            write(namesTemporary, "X\r\n");
            write(numbersTemporary, "9\r\n");
            write(ownRecordPath(folder), "abonentnik commit 1\n");
        } else if (kind == "torn record") {
            write(namesTemporary, "X\r\n");
            write(numbersTemporary, "9\r\n");
            record(namesName, numbersName, 3, false, ownRecordPath(folder));
        } else if (kind == "record without files" || kind == "older record without files") {
            record(namesName, numbersName, 3, true,
                   kind == "record without files" ? ownRecordPath(folder) : olderRecordPath(folder));
        } else if (kind == "wrong size") {
            write(namesTemporary, "X\r\n");
            write(numbersTemporary, "9\r\n");
            record(namesName, numbersName, 2, true, ownRecordPath(folder));
        } else if (kind == "foreign record") {
            const QString foreignNames = elsewhere.filePath(".ab.dll.abonentnik-Qx12Zz");
            const QString foreignNumbers = elsewhere.filePath(".tel.dll.abonentnik-Pp34Yy");
            write(foreignNames, "X\r\n");
            write(foreignNumbers, "9\r\n");
            record(foreignNames, foreignNumbers, 3, true, ownRecordPath(folder));
            kept << foreignNames << foreignNumbers;
        } else if (kind.endsWith("record folder")) {
            const QString path =
                kind == "new record folder" ? ownRecordPath(folder) : olderRecordPath(folder);
            QVERIFY(QDir().mkdir(path));
            if (kind == "full record folder")
                write(path + "/inside", "x");
        } else if (kind == "old names") {
            write(fixture.names() + ".new", "X\r\n");
            write(fixture.numbers() + ".new", "");
        }

        const phonebook::PhoneBook book = phonebook::readPhoneBook(folder);
        QCOMPARE(contents(fixture.names()), oldNames);
        QCOMPARE(contents(fixture.numbers()), oldNumbers);
        for (const QString &path : kept)
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        if (kind == "old names") {
            QCOMPARE(leftovers(folder), QStringList({"ab.dll.new", "tel.dll.new"}));
            QCOMPARE(contents(fixture.numbers() + ".new"), QByteArray());
        } else if (kind.endsWith("record folder")) {
            // Not a record: it is left where it is, and saves go on, since no record is
            // written under a name that exists.
            const QStringList folderLeft = leftovers(folder);
            QCOMPARE(folderLeft.size(), 1);
            QCOMPARE(book.notice, QString());
            phonebook::PhoneBook copy = book;
            QCOMPARE(phonebook::savePhoneBook(copy, newNames, newNumbers), std::nullopt);
            QCOMPARE(contents(fixture.names()), newNamesBytes);
            QCOMPARE(leftovers(folder), folderLeft);
        } else if (kind == "wrong size") {
            // Not applied, so kept with the files it names: nothing of that save is lost.
            QCOMPARE(leftovers(folder).size(), 3);
            QVERIFY2(book.notice.contains("ничего не потеряно"), qPrintable(book.notice));
        } else {
            QCOMPARE(leftovers(folder), QStringList());
        }
    }

    // The record that a crash left after it was complete is finished at the next read, also
    // when one of the two renames had already happened.
    void completeRecordIsFinished_data()
    {
        QTest::addColumn<bool>("namesAlreadyReplaced");
        QTest::newRow("neither replaced yet") << false;
        QTest::newRow("names replaced already") << true;
    }
    void completeRecordIsFinished()
    {
        QFETCH(bool, namesAlreadyReplaced);
        Fixture fixture;
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        const SaveStep step = namesAlreadyReplaced ? SaveStep::NamesReplaced : SaveStep::CommitRecorded;
        QVERIFY(phonebook::savePhoneBook(book, newNames, newNumbers, faultAt(step, true)));
        QVERIFY(QFileInfo::exists(phonebook::commitRecordPath(fixture.dir.path())));
        QVERIFY2(QFileInfo(phonebook::commitRecordPath(fixture.dir.path()))
                     .fileName()
                     .startsWith(".abonentnik-commit-"),
                 qPrintable(phonebook::commitRecordPath(fixture.dir.path())));
        QCOMPARE(contents(fixture.names()), namesAlreadyReplaced ? newNamesBytes : oldNames);
        QCOMPARE(contents(fixture.numbers()), oldNumbers);
        QCOMPARE(leftovers(fixture.dir.path()).size(), namesAlreadyReplaced ? 2 : 3);
        const phonebook::PhoneBook next = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(next.names.lines.toStringList(), newNames.toStringList());
        QCOMPARE(next.numbers.lines.toStringList(), newNumbers.toStringList());
        QCOMPARE(leftovers(fixture.dir.path()), QStringList());
    }

    // More than one record of the user's, which one program under the book's lock never leaves:
    // a record whose files are already in place changes nothing and goes; when two still have
    // renames to do, which came later cannot be told, so neither is applied, both are kept with
    // their files, and the user is told whether names and numbers may not match.
    void severalRecordsOfTheUser_data()
    {
        QTest::addColumn<SaveStep>("cutAfter");
        QTest::addColumn<bool>("secondToFinish");
        QTest::newRow("one to finish, one whose files are in place") << SaveStep::CommitRecorded << false;
        QTest::newRow("two to finish") << SaveStep::CommitRecorded << true;
        QTest::newRow("two to finish, one with its names in place") << SaveStep::NamesReplaced << true;
    }
    void severalRecordsOfTheUser()
    {
        QFETCH(SaveStep, cutAfter);
        QFETCH(bool, secondToFinish);
        Fixture fixture;
        const QString folder = fixture.dir.path();
        phonebook::PhoneBook book = phonebook::readPhoneBook(folder);
        QVERIFY(phonebook::savePhoneBook(book, newNames, newNumbers, faultAt(cutAfter, true)));
        const QString names = ".ab.dll.abonentnik-Two111";
        const QString numbers = ".tel.dll.abonentnik-Two222";
        if (secondToFinish) {
            write(fixture.dir.filePath(names), "X\r\n");
            write(fixture.dir.filePath(numbers), "9\r\n");
        }
        write(ownRecordPath(folder), secondToFinish ? recordNaming(names, "X\r\n", numbers, "9\r\n")
                                                    : recordNaming(names, oldNames, numbers, oldNumbers));
        const QByteArray namesBefore = contents(fixture.names());
        const QStringList before = leftovers(folder);
        const phonebook::PhoneBook next = phonebook::readPhoneBook(folder);
        QCOMPARE(contents(fixture.names()), secondToFinish ? namesBefore : newNamesBytes);
        QCOMPARE(contents(fixture.numbers()), secondToFinish ? oldNumbers : newNumbersBytes);
        QCOMPARE(next.notice.contains("несколько записей"), secondToFinish);
        QCOMPARE(next.notice.isEmpty(), !secondToFinish);
        const bool mixed = cutAfter == SaveStep::NamesReplaced;
        QCOMPARE(next.notice.contains("могут не совпадать"), mixed);
        QCOMPARE(next.notice.contains("ничего не потеряно"), secondToFinish && !mixed);
        QCOMPARE(leftovers(folder), secondToFinish ? before : QStringList());
    }

    // A save of this run stopped after its record, then records with renames to do appear beside
    // it (a copy brought back, say): which came later cannot be told, so finishing it fails and
    // every record stays, and the window asks before closing instead of leaving the pair mixed.
    void committedSaveAmongSeveralIsNotFinished()
    {
        Fixture fixture;
        const QString folder = fixture.dir.path();
        phonebook::PhoneBook book = phonebook::readPhoneBook(folder);
        const std::optional<phonebook::SaveFailure> failure =
            phonebook::savePhoneBook(book, newNames, newNumbers, faultAt(SaveStep::NamesReplaced));
        QVERIFY(failure && failure->recordLeft);
        const QString names = ".ab.dll.abonentnik-Two111";
        const QString numbers = ".tel.dll.abonentnik-Two222";
        write(fixture.dir.filePath(names), "X\r\n");
        write(fixture.dir.filePath(numbers), "9\r\n");
        write(ownRecordPath(folder), recordNaming(names, "X\r\n", numbers, "9\r\n"));
        const QStringList before = leftovers(folder);
        const std::optional<phonebook::SaveFailure> finished = phonebook::finishCommittedSave(book);
        QVERIFY(finished && finished->recordLeft);
        QCOMPARE(leftovers(folder), before);
        QCOMPARE(contents(fixture.names()), newNamesBytes);
        QCOMPARE(contents(fixture.numbers()), oldNumbers);
    }

    // A record whose renames cannot be done now (a folder the user may not write to) stays, and
    // the book stays unwritable, so that no save makes the mixed pair permanent; once the folder
    // may be written again, the next start completes it.
    void recoveryThatCannotFinishKeepsTheRecord_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::addColumn<bool>("otherRecord");
        QTest::newRow("book folder read-only") << false << false;
        QTest::newRow("linked names file's folder read-only") << true << false;
        QTest::newRow("linked names file's folder read-only, a record of files that are gone")
            << true << true;
    }
    void recoveryThatCannotFinishKeepsTheRecord()
    {
        QFETCH(bool, linked);
        QFETCH(bool, otherRecord);
        if (::geteuid() != 0)
            QSKIP("needs root to become a user whom a folder's mode stops");
        QTemporaryDir root;
        const QString folder = root.filePath("base");
        const QString synced = root.filePath("synced");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(synced));
        write(folder + "/tel.dll", oldNumbers);
        write(linked ? synced + "/names" : folder + "/ab.dll", oldNames);
        if (linked)
            QVERIFY(QFile::link("../synced/names", folder + "/ab.dll"));
        for (const QString &path :
             {root.path(), folder, synced, folder + "/tel.dll", folder + "/ab.dll", synced + "/names"})
            if (QFileInfo::exists(path)) // the names file is in one place or the other
                QCOMPARE(::chown(QFile::encodeName(path).constData(), neighbour, neighbour), 0);
        const QByteArray stuck = QFile::encodeName(linked ? synced : folder);
        const auto recordLeft = [&folder] { return !phonebook::commitRecordPath(folder).isEmpty(); };
        QVERIFY(asNeighbour([&] {
            phonebook::PhoneBook book = phonebook::readPhoneBook(folder);
            if (!phonebook::savePhoneBook(book, newNames, newNumbers, faultAt(SaveStep::CommitRecorded, true))
                || ::chmod(stuck.constData(), 0555) != 0)
                return false;
            // Told whether the rename that fails comes before or after it.
            if (otherRecord
                && !writeRaw(QFile::encodeName(ownRecordPath(folder)),
                             recordNaming(".ab.dll.abonentnik-Gone11", "X\r\n", ".tel.dll.abonentnik-Gone22",
                                          "9\r\n")))
                return false;
            phonebook::PhoneBook held = phonebook::readPhoneBook(folder);
            const bool kept = !held.writable() && recordLeft()
                              && held.notice.contains("ничего не потеряно") == otherRecord
                              && phonebook::savePhoneBook(held, {"X"}, {"9"}).has_value() && recordLeft();
            if (::chmod(stuck.constData(), 0755) != 0)
                return false;
            const phonebook::PhoneBook next = phonebook::readPhoneBook(folder);
            return kept && next.writable() && !recordLeft()
                   && next.names.lines.toStringList() == newNames.toStringList()
                   && next.numbers.lines.toStringList() == newNumbers.toStringList();
        }));
    }

    // A record is completed when each new file it names is there as written or its target
    // already holds it, told by size and digest, so also after the folder was copied or moved
    // elsewhere. A record that does not fit so and names a file still there is kept with its
    // files, and the user is told whether names and numbers may not match; one whose other file
    // is lost after a rename is removed and told as the mixed pair it leaves.
    void recordIsAppliedOnlyWhenItFits_data()
    {
        QTest::addColumn<QString>("tampering");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("as the crash left it") << "none"
                                              << "new";
        QTest::newRow("names temporary missing") << "names missing"
                                                 << "old";
        QTest::newRow("last line not end: its writing was cut short") << "no end"
                                                                      << "cut short";
        QTest::newRow("names temporary replaced by a copy") << "copy"
                                                            << "new";
        QTest::newRow("names temporary rewritten, same size") << "rewritten"
                                                              << "old";
        QTest::newRow("names temporary grown") << "grown"
                                               << "old";
        QTest::newRow("names temporary replaced by a link") << "link"
                                                            << "old";
        QTest::newRow("names renamed, then replaced by a copy") << "renamed then copied"
                                                                << "new";
        QTest::newRow("names renamed") << "renamed"
                                       << "new";
        QTest::newRow("names renamed, folder copied elsewhere") << "renamed then folder copied"
                                                                << "new";
        QTest::newRow("names renamed, numbers temporary lost") << "renamed then numbers missing"
                                                               << "mixed";
        QTest::newRow("names renamed, numbers temporary grown") << "renamed then numbers grown"
                                                                << "mixed kept";
        QTest::newRow("names temporary named through other folders") << "path"
                                                                     << "old";
    }
    void recordIsAppliedOnlyWhenItFits()
    {
        QFETCH(QString, tampering);
        QFETCH(QString, outcome);
        Fixture fixture;
        QTemporaryDir elsewhere;
        QString folder = fixture.dir.path();
        phonebook::PhoneBook book = phonebook::readPhoneBook(folder);
        const bool renamed = tampering.startsWith("renamed");
        QVERIFY(phonebook::savePhoneBook(
            book, newNames, newNumbers,
            faultAt(renamed ? SaveStep::NamesReplaced : SaveStep::CommitRecorded, true)));
        const auto temporary = [&](const char *pattern) {
            const QStringList found = QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden);
            return found.isEmpty() ? QString() : fixture.dir.filePath(found[0]);
        };
        const QString namesTemporary = temporary(".ab.dll.abonentnik-*");
        if (tampering == "names missing") {
            QVERIFY(QFile::remove(namesTemporary));
        } else if (tampering == "renamed then numbers missing") {
            QVERIFY(QFile::remove(temporary(".tel.dll.abonentnik-*")));
        } else if (tampering == "renamed then numbers grown") {
            QFile file(temporary(".tel.dll.abonentnik-*"));
            QVERIFY(file.open(QIODevice::Append));
            file.write("9\r\n");
        } else if (tampering == "path") {
            QByteArray text = contents(phonebook::commitRecordPath(folder));
            text.replace(QFile::encodeName(QFileInfo(namesTemporary).fileName()).toPercentEncoding(),
                         "x%2F..%2F..%2F" + QFile::encodeName(QFileInfo(namesTemporary).fileName()));
            write(phonebook::commitRecordPath(folder), text);
        } else if (tampering == "no end") {
            QByteArray text = contents(phonebook::commitRecordPath(folder));
            text.replace("end\n", "fin\n");
            write(phonebook::commitRecordPath(folder), text);
        } else if (tampering == "copy" || tampering == "renamed then copied" || tampering == "rewritten") {
            const QString original = renamed ? fixture.names() : namesTemporary;
            QByteArray bytes = contents(original);
            if (tampering == "rewritten")
                bytes[0] = 'X';
            write(fixture.dir.filePath("copy"), bytes);
            QCOMPARE(::rename(QFile::encodeName(fixture.dir.filePath("copy")).constData(),
                              QFile::encodeName(original).constData()),
                     0);
        } else if (tampering == "grown") {
            QFile file(namesTemporary);
            QVERIFY(file.open(QIODevice::Append));
            file.write("X\r\n");
        } else if (tampering == "link") {
            QVERIFY(QFile::rename(namesTemporary, fixture.dir.filePath("moved")));
            QVERIFY(QFile::link(fixture.dir.filePath("moved"), namesTemporary));
        } else if (tampering == "renamed then folder copied") {
            // Every file gets a new inode, as on another disk or after a copy.
            for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                QVERIFY(QFile::copy(fixture.dir.filePath(name), elsewhere.filePath(name)));
            folder = elsewhere.path();
        }
        const QString names = QDir(folder).filePath("ab.dll");
        const QString numbers = QDir(folder).filePath("tel.dll");
        const QByteArray namesBefore = contents(names);
        const QStringList before = leftovers(folder);
        const phonebook::PhoneBook next = phonebook::readPhoneBook(folder);
        const bool kept = outcome == "old" || outcome == "mixed kept";
        const bool oldPair = outcome == "old" || outcome == "cut short";
        QCOMPARE(contents(names), oldPair ? namesBefore : newNamesBytes);
        QCOMPARE(contents(numbers), outcome == "new" ? newNumbersBytes : oldNumbers);
        QCOMPARE(next.notice.isEmpty(), outcome == "new" || outcome == "cut short");
        if (outcome == "old")
            QVERIFY2(next.notice.contains("ничего не потеряно"), qPrintable(next.notice));
        if (outcome.startsWith("mixed"))
            QVERIFY2(next.notice.contains("могут не совпадать")
                         && !next.notice.contains("ничего не потеряно"),
                     qPrintable(next.notice));
        QCOMPARE(leftovers(folder), kept ? before : QStringList());
        QFile::remove(fixture.dir.filePath("moved"));
    }

    // An older program's record, under the fixed name, names each new file and its target by
    // absolute path and tells the new file by size, device and inode, none of which fits once the
    // folder was moved, copied or mounted elsewhere. Each new file is then matched by its name
    // beside its target and its size; a record that does not fit so is kept with its files, and
    // the user is told whether names and numbers may not match.
    void olderRecordIsMatchedByItsFiles_data()
    {
        QTest::addColumn<QString>("tampering");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("as the older program left it") << "none"
                                                      << "new";
        QTest::newRow("names temporary replaced by a copy") << "copy"
                                                            << "new";
        QTest::newRow("folder moved") << "moved"
                                      << "new";
        QTest::newRow("names renamed, folder moved") << "names renamed, moved"
                                                     << "new";
        QTest::newRow("names renamed, folder copied") << "names renamed, copied"
                                                      << "new";
        QTest::newRow("both renamed, folder moved") << "both renamed, moved"
                                                    << "new";
        QTest::newRow("folder copied, names temporary grown") << "names grown, copied"
                                                              << "old";
        QTest::newRow("names renamed, folder moved, numbers temporary grown")
            << "names renamed, numbers grown, moved"
            << "mixed";
        QTest::newRow("names temporary named through other folders") << "path"
                                                                     << "old";
    }
    void olderRecordIsMatchedByItsFiles()
    {
        QFETCH(QString, tampering);
        QFETCH(QString, outcome);
        Fixture fixture;
        QTemporaryDir elsewhere;
        const QString names = fixture.dir.filePath(".ab.dll.abonentnik-Qx12Zz");
        const QString numbers = fixture.dir.filePath(".tel.dll.abonentnik-Pp34Yy");
        write(names, newNamesBytes);
        write(numbers, newNumbersBytes);
        const auto step = [](const QString &named, const QString &temporary, const QString &target) {
            const struct stat status = statusOf(temporary);
            return QFile::encodeName(named).toPercentEncoding() + '\t'
                   + QFile::encodeName(target).toPercentEncoding() + '\t'
                   + QByteArray::number(qint64(status.st_size)) + '\t'
                   + QByteArray::number(quint64(status.st_dev)) + '\t'
                   + QByteArray::number(quint64(status.st_ino)) + '\n';
        };
        const QString namedNames =
            tampering == "path" ? fixture.dir.filePath("x/../../outside/" + QFileInfo(names).fileName())
                                : names;
        write(olderRecordPath(fixture.dir.path()), "abonentnik commit 2\n"
                                                       + step(namedNames, names, fixture.names())
                                                       + step(numbers, numbers, fixture.numbers()) + "end\n");
        const auto rename = [](const QString &from, const QString &to) {
            return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
        };
        if (tampering.startsWith("names renamed") || tampering.startsWith("both renamed"))
            QVERIFY(rename(names, fixture.names()));
        if (tampering.startsWith("both renamed"))
            QVERIFY(rename(numbers, fixture.numbers()));
        if (tampering == "copy") {
            write(fixture.dir.filePath("copy"), newNamesBytes);
            QVERIFY(rename(fixture.dir.filePath("copy"), names));
        }
        for (const auto &[grown, path] :
             {std::pair("names grown", names), std::pair("numbers grown", numbers)})
            if (tampering.contains(grown)) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::Append));
                file.write("X\r\n");
            }
        QString folder = fixture.dir.path();
        if (tampering.endsWith("moved")) {
            folder = elsewhere.filePath("base");
            QVERIFY(rename(fixture.dir.path(), folder));
        } else if (tampering.endsWith("copied")) {
            // Every file gets a new inode, as on another disk.
            folder = elsewhere.path();
            for (const QString &name : QDir(fixture.dir.path()).entryList(QDir::Files | QDir::Hidden))
                QVERIFY(QFile::copy(fixture.dir.filePath(name), elsewhere.filePath(name)));
        }
        const QStringList before = leftovers(folder);
        const phonebook::PhoneBook book = phonebook::readPhoneBook(folder);
        QCOMPARE(contents(folder + "/ab.dll"), outcome == "old" ? oldNames : newNamesBytes);
        QCOMPARE(contents(folder + "/tel.dll"), outcome == "new" ? newNumbersBytes : oldNumbers);
        if (outcome == "new")
            QVERIFY2(book.notice.isEmpty(), qPrintable(book.notice));
        else
            QVERIFY2(book.notice.contains(outcome == "old" ? "ничего не потеряно" : "могут не совпадать")
                         && book.notice.contains("оставлены как есть"),
                     qPrintable(book.notice));
        QCOMPARE(leftovers(folder), outcome == "new" ? QStringList() : before);
    }

    // Where a neighbour controls a folder on the way to the book or to a data file, nothing
    // there is written, removed or applied, and the book says which folder fails: a neighbour's
    // files in a sticky team folder (a record the user cannot read, one over the size of any
    // record, a names file planted before the user's), a sticky folder the user owns, a folder
    // the neighbour made in a sticky folder a link of the user's leads through, and the
    // neighbour's own book folder beside the program. The user and the neighbour are two users
    // other than root; the last row is the user's folder in a sticky one, which is the user's.
    void placesOthersControlAreNeverWritten_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("failing"); // the folder told, empty when the book is the user's
        QTest::newRow("a neighbour's records in a sticky team folder of root's") << "team records"
                                                                                 << "team";
        QTest::newRow("a neighbour's record and its files in a sticky folder the user owns") << "own sticky"
                                                                                             << "team";
        QTest::newRow("a neighbour's names file in a sticky team folder of root's") << "team names"
                                                                                    << "team";
        QTest::newRow("the user's link through a neighbour's folder in a sticky folder") << "shared link"
                                                                                         << "shared";
        QTest::newRow("a neighbour's book folder beside the program in a folder all may write to")
            << "program"
            << "program";
        QTest::newRow("the user's folder in a sticky folder") << "own in shared"
                                                              << "";
    }
    void placesOthersControlAreNeverWritten()
    {
        QFETCH(QString, layout);
        QFETCH(QString, failing);
        if (::geteuid() != 0)
            QSKIP("changing to other users needs root");
        const passwd user = nobody;
        passwd other{}; // the neighbour: an unprivileged user without an entry in passwd
        other.pw_uid = 65533;
        other.pw_gid = 65533;
        QTemporaryDir root;
        QCOMPARE(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
        const auto at = [&](const QString &name) { return QFile::encodeName(root.filePath(name)); };
        const auto make = [&](const QString &name, uid_t owner, mode_t mode, const QByteArray &bytes = {}) {
            const bool folder = name.endsWith(u'/');
            return (folder ? ::mkdir(at(name).constData(), mode) == 0 : writeRaw(at(name), bytes, mode))
                   && ::chown(at(name).constData(), owner, owner) == 0
                   && ::chmod(at(name).constData(), mode) == 0;
        };
        QString base = "team";
        if (layout.startsWith("team"))
            QVERIFY(make("team/", 0, 01777));
        if (layout == "own sticky")
            QVERIFY(make("team/", user.pw_uid, 01777));
        if (layout == "shared link" || layout == "own in shared")
            QVERIFY(make("shared/", 0, 01777));
        if (layout == "shared link") {
            base = "home/base";
            QVERIFY(make("home/", user.pw_uid, 0700) && make("home/base/", user.pw_uid, 0700));
            QVERIFY(make("home/private", user.pw_uid, 0600, "secret\r\n"));
            QCOMPARE(::symlink(at("shared/sub/ab.dll").constData(), at("home/base/ab.dll").constData()), 0);
            QCOMPARE(::lchown(at("home/base/ab.dll").constData(), user.pw_uid, user.pw_gid), 0);
        }
        if (layout == "own in shared") {
            base = "shared/base";
            QVERIFY(make("shared/base/", user.pw_uid, 0700));
        }
        if (layout == "program") {
            base = "program/base";
            QVERIFY(make("program/", 0, 0777));
        } else {
            QVERIFY(make(base + "/tel.dll", user.pw_uid, 0600, oldNumbers));
        }
        if (layout != "program" && layout != "shared link" && layout != "team names")
            QVERIFY(make(base + "/ab.dll", user.pw_uid, 0600, oldNames));
        const QByteArray record =
            recordNaming(".ab.dll.abonentnik-Nb78Mk", "X\r\n", ".tel.dll.abonentnik-Nb78Mk", "9\r\n");
        QVERIFY(testing::runAsToEnd(other, [&] {
            const QByteArray in = at(base) + '/';
            if (layout == "team records")
                return writeRaw(in + ".abonentnik-commit-Nb78Mk", record, 0600)
                       && writeRaw(in + ".abonentnik-commit-Bg90Lq", QByteArray(70000, 'x'), 0644);
            if (layout == "own sticky")
                return writeRaw(in + ".abonentnik-commit-Nb78Mk", record, 0644)
                       && writeRaw(in + ".ab.dll.abonentnik-Nb78Mk", "X\r\n", 0644)
                       && writeRaw(in + ".tel.dll.abonentnik-Nb78Mk", "9\r\n", 0644);
            if (layout == "team names")
                return writeRaw(in + "ab.dll", "\xD7\xF3\xE6\xEE\xE9\r\n", 0644); // Чужой in 1251
            if (layout == "shared link")
                return ::mkdir(at("shared/sub").constData(), 0755) == 0
                       && ::chmod(at("shared/sub").constData(), 0755) == 0
                       && ::symlink(at("home/private").constData(), at("shared/sub/ab.dll").constData()) == 0;
            if (layout == "program")
                return ::mkdir(in.constData(), 0777) == 0 && ::chmod(in.constData(), 0777) == 0;
            return true;
        }));
        const QStringList before = everything(root.path());
        const QString folder = root.filePath(base);
        QVERIFY(testing::runAsToEnd(user, [&] {
            phonebook::PhoneBook book = phonebook::readPhoneBook(folder);
            const bool told =
                failing.isEmpty()
                    ? book.untrusted.isEmpty() && book.writable()
                    : book.untrusted.contains(u'«' + root.filePath(failing) + u'»') && !book.writable();
            const bool saved = !phonebook::savePhoneBook(book, newNames, newNumbers);
            return told && saved == failing.isEmpty()
                   && phonebook::untrustedFolder(folder).isEmpty()
                          == (failing.isEmpty() || layout == "shared link");
        }));
        if (failing.isEmpty())
            QCOMPARE(contents(root.filePath(base + "/ab.dll")), newNamesBytes);
        else
            QCOMPARE(everything(root.path()), before);
    }

    // A neighbour swapping base/ab.dll in and out as a link to the user's private file while
    // the user reads and saves: no read or save ever goes through the link.
    void swappedLinkIsNeverFollowed_data()
    {
        QTest::addColumn<uint>("folderMode");
        QTest::newRow("sticky folder") << 01777u;
        QTest::newRow("folder writable by all") << 0777u;
    }
    void swappedLinkIsNeverFollowed()
    {
        QFETCH(uint, folderMode);
        if (::geteuid() != 0)
            QSKIP("changing to another user needs root");
        Fixture fixture;
        QTemporaryDir elsewhere;
        const QString privateFile = elsewhere.filePath("private");
        write(privateFile, "secret\r\n");
        // The name has to be free, because the neighbour's `symlink` fails as long as something is
        // there.
        QVERIFY(QFile::remove(fixture.names()));
        QCOMPARE(::chmod(QFile::encodeName(fixture.dir.path()).constData(), mode_t(folderMode)), 0);
        QCOMPARE(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0755), 0);
        // Both paths are turned into byte arrays before the fork, so the child's endless loop
        // consists of plain system calls.
        const QByteArray link = QFile::encodeName(fixture.names());
        const QByteArray target = QFile::encodeName(privateFile);
        const pid_t swapper = ::fork();
        if (swapper == 0) {
            // The group goes first: once the uid has been given up, the process may no longer
            // change its group.
            if (::setgid(nobody.pw_gid) != 0 || ::setuid(neighbour) != 0)
                ::_exit(1);
            for (;;) {
                if (::symlink(target.constData(), link.constData()) == 0) // a name taken meanwhile: try again
                    ::unlink(link.constData());
            }
        }
        QVERIFY(swapper > 0);
        int saved = 0;
        // Many rounds, because the outcome depends on when the link appears between the steps of a
        // read and a save. The number of saves that went through varies with timing, so it is
        // printed and not checked; what must hold is that the private file keeps its contents.
        for (int round = 0; round < 300; ++round) {
            phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
            if (book.writable() && !phonebook::savePhoneBook(book, newNames, newNumbers))
                ++saved;
            ::unlink(link.constData()); // the user's new file, or the neighbour's link
        }
        ::kill(swapper, SIGKILL);
        ::waitpid(swapper, nullptr, 0);
        QCOMPARE(contents(privateFile), QByteArray("secret\r\n"));
        qInfo("%d of 300 saves went through while the link came and went", saved);
    }

    // A data file that is someone else's symlink is never written through, and neither is a
    // link of the user's in a folder others may write to: the book is not writable, so neither
    // file is written. The user's own link in the user's own folder is followed.
    void foreignLinkIsNotFollowed_data()
    {
        QTest::addColumn<uint>("folderMode");
        QTest::addColumn<bool>("foreignOwner");
        QTest::addColumn<bool>("followed");
        QTest::newRow("sticky shared folder, another user's link") << 01777u << true << false;
        QTest::newRow("sticky folder only its owner writes, another user's link") << 01755u << true << false;
        QTest::newRow("private folder, another user's link") << 0755u << true << false;
        QTest::newRow("sticky shared folder, own link") << 01777u << false << false;
        QTest::newRow("private folder, own link") << 0755u << false << true;
    }
    void foreignLinkIsNotFollowed()
    {
        QFETCH(uint, folderMode);
        QFETCH(bool, foreignOwner);
        QFETCH(bool, followed);
        if (foreignOwner && ::geteuid() != 0)
            QSKIP("a link owned by another user needs root to make");
        Fixture fixture;
        QTemporaryDir elsewhere;
        const QString privateFile = elsewhere.filePath("private");
        write(privateFile, "secret\r\n");
        QVERIFY(QFile::remove(fixture.numbers()));
        QVERIFY(QFile::link(privateFile, fixture.numbers()));
        if (foreignOwner)
            QCOMPARE(::lchown(QFile::encodeName(fixture.numbers()).constData(), neighbour, nobody.pw_gid), 0);
        QCOMPARE(::chmod(QFile::encodeName(fixture.dir.path()).constData(), mode_t(folderMode)), 0);
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(book.writable(), followed);
        QCOMPARE(phonebook::savePhoneBook(book, newNames, newNumbers).has_value(), !followed);
        QCOMPARE(contents(privateFile), followed ? newNumbersBytes : QByteArray("secret\r\n"));
        QCOMPARE(contents(fixture.names()), followed ? newNamesBytes : oldNames);
    }

    void failedSaveKeepsOldFiles_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("folder cannot be created") << "file in place of the folder";
        QTest::newRow("read-only folder") << "read-only";
        QTest::newRow("disk full while writing the numbers") << "full";
    }
    void failedSaveKeepsOldFiles()
    {
        QFETCH(QString, obstacle);
        Fixture fixture;
        QString folder = fixture.dir.path();
        QString failingPath;
        phonebook::FaultInjector fault;
        if (obstacle == "read-only") {
            if (::geteuid() == 0)
                QSKIP("permissions do not stop root from writing");
            // Reading and entering the folder stay possible, so the pair is read without trouble
            // and the failure comes only when the save tries to create its first file, the one for
            // the names.
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            failingPath = fixture.names();
        } else if (obstacle == "full") {
            // A full disk is imitated by a fault once the numbers are written. The names'
            // temporary exists by then, so the check for leftovers also shows that it was cleaned
            // up.
            fault = faultAt(SaveStep::NumbersWritten);
            failingPath = fixture.numbers();
        } else {
            // A plain file stands where the parent folder should be, so the folder below it can
            // neither be opened nor created.
            write(fixture.dir.filePath("plain"), "x");
            folder = fixture.dir.filePath("plain/base");
            failingPath = QDir::toNativeSeparators(folder + "/ab.dll"); // cannot even be looked for
        }
        phonebook::PhoneBook book = phonebook::readPhoneBook(folder);
        const auto failure = phonebook::savePhoneBook(book, newNames, newNumbers, fault);
        // Done before the checks: a failing check returns at once, and the temporary folder could
        // not then be removed while it is read-only.
        QFile::setPermissions(fixture.dir.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(failure);
        QCOMPARE(failure->path, failingPath);
        QVERIFY(!failure->reason.isEmpty());
        QCOMPARE(contents(fixture.names()), oldNames);
        QCOMPARE(contents(fixture.numbers()), oldNumbers);
        QStringList left = leftovers(fixture.dir.path());
        left.removeAll("plain");
        QCOMPARE(left, QStringList());
    }

    // A symlinked data file is replaced at its target, beside it: the link stays a link.
    void symlinkIsReplacedAtItsTarget_data()
    {
        QTest::addColumn<bool>("relative");
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("relative link") << true << true;
        QTest::newRow("absolute link") << false << true;
        QTest::newRow("link to a file not there yet") << true << false;
    }
    void symlinkIsReplacedAtItsTarget()
    {
        QFETCH(bool, relative);
        QFETCH(bool, targetExists);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath("base"));
        QVERIFY(QDir(root.path()).mkpath("synced"));
        const QString folder = root.filePath("base");
        const QString target = root.filePath("synced/names.txt");
        if (targetExists)
            write(target, oldNames);
        // A relative link is resolved from the folder that holds it, here `base`, and not from the
        // process's current folder.
        QVERIFY(QFile::link(relative ? "../synced/names.txt" : target, root.filePath("base/ab.dll")));
        write(root.filePath("base/tel.dll"), oldNumbers);
        phonebook::PhoneBook book = phonebook::readPhoneBook(folder);
        QCOMPARE(book.names.lines.toStringList(),
                 targetExists ? QStringList({"Иван", "Пётр"}) : QStringList());
        QCOMPARE(phonebook::savePhoneBook(book, newNames, newNumbers), std::nullopt);
        QVERIFY(QFileInfo(root.filePath("base/ab.dll")).isSymLink());
        QCOMPARE(contents(target), newNamesBytes);
        QCOMPARE(contents(root.filePath("base/tel.dll")), newNumbersBytes);
        QCOMPARE(leftovers(folder), QStringList());
        // The new names are first written beside the target, in `synced`, so that folder is
        // checked for forgotten temporaries as well.
        QCOMPARE(QDir(root.filePath("synced")).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"names.txt"}));
        // The state remembered after the save has to be that of the link's target. A comparison
        // that mixed up the link and the file would report a change here.
        QCOMPARE(phonebook::changedOnDisk(book), QStringList());
    }

    // A link's text is resolved one folder at a time, never by path: a folder on the way that is
    // a link is held to the same rule as the data file's own link, links are followed at most 40
    // times, and ".." is the kernel's. The save lands where the read came from.
    void linkIsResolvedOneFolderAtATime_data()
    {
        QTest::addColumn<QString>("text");    // of base/ab.dll; ROOT stands for the test's folder
        QTest::addColumn<QString>("reached"); // the file read and written, empty when refused
        QTest::addColumn<QString>("refusal");
        const QString loop = QString::fromLocal8Bit(std::strerror(ELOOP));
        QTest::newRow("plain folders") << "../store/a/b/names"
                                       << "store/a/b/names" << QString();
        QTest::newRow("plain folders, absolute") << "ROOT/store/a/b/names"
                                                 << "store/a/b/names" << QString();
        QTest::newRow("a neighbour's link on the way, in a sticky folder")
            << "../shared/neighbours/names" << QString() << "принадлежит пользователю «nobody»";
        QTest::newRow("the user's own link on the way, in a sticky folder") << "../shared/own/names"
                                                                            << "private/names" << QString();
        QTest::newRow("a loop of links on the way") << "../loops/x/names" << QString() << loop;
        QTest::newRow("a loop of links at the end") << "../loops/x" << QString() << loop;
        QTest::newRow(".. after a folder that is a link") << "../store/link/../names"
                                                          << "store/deep/names" << QString();
    }
    void linkIsResolvedOneFolderAtATime()
    {
        QFETCH(QString, text);
        QFETCH(QString, reached);
        QFETCH(QString, refusal);
        if (::geteuid() != 0)
            QSKIP("a link owned by another user needs root to make");
        QTemporaryDir root;
        const auto at = [&](const QString &name) { return root.filePath(name); };
        for (const char *folder : {"base", "store/a/b", "store/deep/inner", "shared", "private", "loops"})
            QVERIFY(QDir(root.path()).mkpath(folder));
        for (const char *file : {"store/a/b/names", "store/deep/names", "private/names"})
            write(at(file), oldNames);
        write(at("store/names"), "wrong\r\n"); // where ".." read as text would lead
        write(at("base/tel.dll"), oldNumbers);
        QCOMPARE(::chmod(QFile::encodeName(at("shared")).constData(), 01777), 0);
        QVERIFY(QFile::link("deep/inner", at("store/link")));
        QVERIFY(QFile::link("../private", at("shared/own")));
        QVERIFY(QFile::link("../private", at("shared/neighbours")));
        QCOMPARE(::lchown(QFile::encodeName(at("shared/neighbours")).constData(), neighbour, nobody.pw_gid),
                 0);
        QVERIFY(QFile::link("y", at("loops/x")));
        QVERIFY(QFile::link("x", at("loops/y")));
        QVERIFY(QFile::link(text.replace("ROOT", root.path()), at("base/ab.dll")));

        phonebook::PhoneBook book = phonebook::readPhoneBook(at("base"));
        QCOMPARE(book.writable(), !reached.isEmpty());
        QVERIFY2((book.names.readError + book.untrusted).contains(refusal),
                 qPrintable(book.names.readError + book.untrusted));
        const auto failure = phonebook::savePhoneBook(book, newNames, newNumbers);
        QCOMPARE(failure.has_value(), reached.isEmpty());
        QVERIFY(QFileInfo(at("base/ab.dll")).isSymLink());
        for (const char *file : {"store/a/b/names", "store/deep/names", "private/names"})
            QCOMPARE(contents(at(file)), file == reached ? newNamesBytes : oldNames);
        QCOMPARE(contents(at("store/names")), QByteArray("wrong\r\n"));
        QCOMPARE(contents(at("base/tel.dll")), reached.isEmpty() ? oldNumbers : newNumbersBytes);
        QCOMPARE(QDir(at("private")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"names"}));
    }

    void bothNamesLeadingToOneFileAreNotWritten()
    {
        Fixture fixture;
        QVERIFY(QFile::remove(fixture.numbers()));
        // The numbers file now leads to the names file. Saving both would put one list over the
        // other, so the save must refuse although each file can be read.
        QVERIFY(QFile::link("ab.dll", fixture.numbers()));
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        QVERIFY(phonebook::savePhoneBook(book, newNames, newNumbers));
        QCOMPARE(contents(fixture.names()), oldNames);
    }

    // The new file gets the old file's mode, and its owner and group where the process may set
    // them, already while it is a temporary file: it is never readable by more users than before.
    void ownerAndModeAreKept_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("otherOwner");
        QTest::newRow("0640") << 0640 << false;
        QTest::newRow("0600") << 0600 << false;
        QTest::newRow("0664") << 0664 << false;
        QTest::newRow("0640, another owner and group") << 0640 << true;
    }
    void ownerAndModeAreKept()
    {
        QFETCH(int, mode);
        QFETCH(bool, otherOwner);
        if (otherOwner && ::geteuid() != 0)
            QSKIP("only root can give a file to another user; run the tests as root to see this row");
        Fixture fixture;
        const uid_t owner = otherOwner ? neighbour : ::geteuid();
        const gid_t group = otherOwner ? nobody.pw_gid : ::getegid();
        for (const QString &path : {fixture.names(), fixture.numbers()}) {
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
            QCOMPARE(::chown(QFile::encodeName(path).constData(), owner, group), 0);
        }
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        // The crash comes when just the names' temporary exists, so its mode and owner can be
        // looked at before it is renamed. In the 0664 row the umask alone would have given 0640,
        // which shows that the mode is set explicitly.
        QVERIFY(phonebook::savePhoneBook(book, newNames, newNumbers, faultAt(SaveStep::NamesWritten, true)));
        const QStringList temporaries = leftovers(fixture.dir.path());
        QCOMPARE(temporaries.size(), 1);
        const struct stat temporary = statusOf(fixture.dir.filePath(temporaries[0]));
        QCOMPARE(int(temporary.st_mode & 07777), mode);
        QCOMPARE(temporary.st_uid, owner);
        QCOMPARE(temporary.st_gid, group);

        // Reading again clears the temporary away; after that a full save must leave both files
        // with the same mode, owner and group.
        book = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(phonebook::savePhoneBook(book, newNames, newNumbers), std::nullopt);
        for (const QString &path : {fixture.names(), fixture.numbers()}) {
            const struct stat status = statusOf(path);
            QCOMPARE(int(status.st_mode & 07777), mode);
            QCOMPARE(status.st_uid, owner);
            QCOMPARE(status.st_gid, group);
        }
    }

    void newFileFollowsTheUmask()
    {
        QTemporaryDir dir;
        phonebook::PhoneBook book = phonebook::readPhoneBook(dir.path());
        QCOMPARE(phonebook::savePhoneBook(book, {"a"}, {"1"}), std::nullopt);
        // There is no old file to take a mode from, so the umask set in `initTestCase` decides:
        // 0640. Both sides are compared as octal text, so a mismatch prints in the usual notation.
        for (const char *name : {"ab.dll", "tel.dll"})
            QCOMPARE(QString::number(statusOf(dir.filePath(name)).st_mode & 0777, 8),
                     QString::number(0666 & ~testUmask, 8));
    }

    // As a user who may not give a file away: a file of a group the user is not in is replaced
    // by one of the user's own group, which gets no access, so that no other group gains it.
    void groupThatCannotBeKeptLosesAccess_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("ownGroup");
        QTest::addColumn<int>("expectedMode");
        QTest::newRow("own group, 0640") << 0640 << true << 0640;
        QTest::newRow("root's group, 0640") << 0640 << false << 0600;
        // Only the group's digit is cleared: 0664 becomes 0604. Others keep their read access
        // since they had it before, while the new group must not inherit what was granted to the
        // old one.
        QTest::newRow("root's group, 0664") << 0664 << false << 0604;
    }
    void groupThatCannotBeKeptLosesAccess()
    {
        QFETCH(int, mode);
        QFETCH(bool, ownGroup);
        QFETCH(int, expectedMode);
        if (::geteuid() != 0)
            QSKIP("a file of a group the user is not in needs root to make");
        Fixture fixture;
        // The folder goes to the neighbour so that the save can create and rename files in it; the
        // group of the data files is then the one thing that cannot be kept.
        QCOMPARE(::chown(QFile::encodeName(fixture.dir.path()).constData(), neighbour, neighbour), 0);
        for (const QString &path : {fixture.names(), fixture.numbers()}) {
            QCOMPARE(::chown(QFile::encodeName(path).constData(), neighbour, ownGroup ? neighbour : 0), 0);
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
        }
        QVERIFY(asNeighbour([&] {
            phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
            return !phonebook::savePhoneBook(book, newNames, newNumbers);
        }));
        for (const QString &path : {fixture.names(), fixture.numbers()}) {
            QCOMPARE(contents(path), path == fixture.names() ? newNamesBytes : newNumbersBytes);
            const struct stat status = statusOf(path);
            QCOMPARE(QString::number(status.st_mode & 07777, 8), QString::number(expectedMode, 8));
            QCOMPARE(status.st_uid, neighbour);
            QCOMPARE(status.st_gid, neighbour);
        }
    }

    // As a user other than root, in the user's own folder: the user's own links and root's are
    // followed for writing, another user's are only read through.
    void linkOwnersAsAnotherUser_data()
    {
        QTest::addColumn<uint>("linkOwner");
        QTest::addColumn<bool>("followed");
        QTest::newRow("root's link") << 0u << true;
        QTest::newRow("own link") << uint(neighbour) << true;
        QTest::newRow("a third user's link") << 1u << false;
    }
    void linkOwnersAsAnotherUser()
    {
        QFETCH(uint, linkOwner);
        QFETCH(bool, followed);
        if (::geteuid() != 0)
            QSKIP("links of several users need root to make");
        Fixture fixture;
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath("names");
        write(target, oldNames);
        QVERIFY(QFile::remove(fixture.names()));
        QVERIFY(QFile::link(target, fixture.names()));
        QCOMPARE(::lchown(QFile::encodeName(fixture.names()).constData(), linkOwner, linkOwner), 0);
        for (const QString &path : {fixture.dir.path(), elsewhere.path(), target, fixture.numbers()})
            QCOMPARE(::chown(QFile::encodeName(path).constData(), neighbour, neighbour), 0);
        QVERIFY(asNeighbour([&] {
            const phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
            return book.writable() == followed
                   && book.names.lines.toStringList() == QStringList{"Иван", "Пётр"};
        }));
    }

    // Replacing a file gives its name a new file: another hard link keeps the old contents.
    void hardLinkKeepsTheOldContents()
    {
        Fixture fixture;
        const QString other = fixture.dir.filePath("copy-of-names");
        // Both names lead to one inode until the save. The save renames a new file over the first
        // name and never writes into the old one, so the second name still shows the old bytes.
        QCOMPARE(::link(QFile::encodeName(fixture.names()).constData(), QFile::encodeName(other).constData()),
                 0);
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(phonebook::savePhoneBook(book, newNames, newNumbers), std::nullopt);
        QCOMPARE(contents(fixture.names()), newNamesBytes);
        QCOMPARE(contents(other), oldNames);
    }

    void changesByOthersAreSeen_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("seen");
        QTest::newRow("nothing") << "none" << false;
        QTest::newRow("rewritten in place") << "rewrite" << true;
        QTest::newRow("same size, new time") << "touch" << true;
        QTest::newRow("replaced by a rename") << "rename" << true;
        QTest::newRow("removed") << "remove" << true;
        QTest::newRow("created where there was none") << "create" << true;
        QTest::newRow("same size in place within the same second") << "same second" << true;
        QTest::newRow("same size and time, another file") << "same time" << true;
    }
    void changesByOthersAreSeen()
    {
        QFETCH(QString, change);
        QFETCH(bool, seen);
        Fixture fixture;
        // For this row the file must be absent when the book is read, so that its later appearance
        // is the change.
        if (change == "create")
            QFile::remove(fixture.numbers());
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(phonebook::changedOnDisk(book), QStringList());
        if (change == "rewrite") {
            write(fixture.numbers(), "999\r\n");
        } else if (change == "touch") {
            QFile file(fixture.numbers());
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Moves the modification time 5 seconds ahead without touching the contents; a new
            // time alone counts as a change, and no bytes are compared to excuse it.
            QVERIFY(
                file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        } else if (change == "rename") {
            // The replacement is created while the old file still exists, so the two cannot share
            // an inode number, even though the contents are equal.
            write(fixture.dir.filePath("other"), oldNumbers);
            QVERIFY(QFile::remove(fixture.numbers()));
            QVERIFY(QFile::rename(fixture.dir.filePath("other"), fixture.numbers()));
        } else if (change == "remove") {
            QVERIFY(QFile::remove(fixture.numbers()));
        } else if (change == "create") {
            write(fixture.numbers(), "1\r\n");
        } else if (change == "same second") {
            write(fixture.numbers(), "111\r\n223\r\n"); // nanoseconds tell it apart
        } else if (change == "same time") {
            // Size, contents and modification time are all carried over to the new file, so what
            // tells it apart is that it is another file on disk. The replacement is again made
            // before the old one is removed.
            const struct stat old = statusOf(fixture.numbers());
            write(fixture.dir.filePath("other"), oldNumbers);
            const struct timespec times[2] = {old.st_atim, old.st_mtim};
            QCOMPARE(
                ::utimensat(AT_FDCWD, QFile::encodeName(fixture.dir.filePath("other")).constData(), times, 0),
                0);
            QVERIFY(QFile::remove(fixture.numbers()));
            QVERIFY(QFile::rename(fixture.dir.filePath("other"), fixture.numbers()));
        }
        QCOMPARE(phonebook::changedOnDisk(book), seen ? QStringList{fixture.numbers()} : QStringList());
        // The phone book's own save is no change by others.
        QCOMPARE(phonebook::savePhoneBook(book, newNames, newNumbers), std::nullopt);
        QCOMPARE(phonebook::changedOnDisk(book), QStringList());
    }
};

// Runs the tests with a core application and no GUI, so no display is needed. The include after it
// brings in the meta-object code of a `Q_OBJECT` class defined in a source file, without which the
// slots could not be found.
QTEST_GUILESS_MAIN(PairStorageTests)
#include "tst_pair_storage.moc"

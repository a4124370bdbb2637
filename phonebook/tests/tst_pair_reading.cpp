/*
 * Puts files with known bytes in a temporary folder, reads them as a pair through readPhoneBook,
 * and checks the lines it yields and the bytes that savePhoneBook then leaves on disk. The book
 * made by the read is handed to the save, so the encoding found in each file and the mark that a
 * file could not be read travel with it. Data rows feed the tests whose cases differ only in
 * input. The read that might exhaust memory runs in a forked child with a limited address space,
 * and the last two tests call readRegularFile directly to check its size limit and the
 * completeness of its bytes.
 */
#include "own_device.h"
#include "pair_fixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <cstring>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fixtures;

namespace {

// The address space this process holds now, in bytes.
rlim_t addressSpace()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The kernel states the size in units of 1024 bytes, hence the shift below: "VmSize: 5120 kB"
    // gives 5120 << 10 = 5242880. Without a match the captured text is empty and the result is 0,
    // as when the file cannot be opened.
    const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("VmSize:\\s*(\\d+) kB"))
                                             .match(QString::fromLatin1(status.readAll()));
    return rlim_t(size.captured(1).toULongLong()) << 10;
}

} // namespace

// Reading the pair: each file read as it is and written back in its own encoding, missing files
// and folders, and anything but a regular file of sane size read as an unread file, without
// blocking or filling the memory, after which neither file is written.
class PairReadingTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setUpStorageTests(); }

    // Each row holds the raw bytes of both files. All their lines end in CR LF, since a save
    // writes that ending and other endings would not come back unchanged.
    void unchangedFileIsWrittenBackByteForByte_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("names");
        QTest::addColumn<QByteArray>("numbers");
        QTest::newRow("empty files") << QByteArray() << QByteArray();
        QTest::newRow("1251") << oldNames << oldNumbers;
        QTest::newRow("UTF-8") << QByteArray("Пётр\r\n\r\nАнна\r\n") << QByteArray("+7 (900) 1\r\n\r\n2\r\n");
        // The literal is split after \xBF because a hex escape takes in every hex digit that
        // follows, so the 1 would become part of it.
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBFПётр\r\n") << QByteArray("\xEF\xBB\xBF" "1\r\n");
        // The length is given because the text holds NUL bytes, at which a QByteArray made from a
        // plain literal would end. Here 2 bytes of mark, 2 of one letter and 4 of CR LF make 8.
        // The split before the 1 keeps \0 from being read as the octal escape \01.
        QTest::newRow("UTF-16 LE and BE") << QByteArray("\xFF\xFE\x1F\x04\r\0\n\0", 8) << QByteArray("\xFE\xFF\0" "1\0\r\0\n", 8);
        QTest::newRow("NUL and spaces") << QByteArray(" a\0 \r\n", 6) << QByteArray("\0\r\n", 3);
        // clang-format on
    }
    void unchangedFileIsWrittenBackByteForByte()
    {
        QFETCH(QByteArray, names);
        QFETCH(QByteArray, numbers);
        Fixture fixture(names, numbers);
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        // The lines go back just as they were read, so a difference in the bytes can come only
        // from decoding, splitting or encoding.
        QCOMPARE(phonebook::savePhoneBook(book, book.names.lines, book.numbers.lines), std::nullopt);
        QCOMPARE(contents(fixture.names()), names);
        QCOMPARE(contents(fixture.numbers()), numbers);
        QCOMPARE(leftovers(fixture.dir.path()), QStringList());
    }

    // A lone LF and a lone CR each end a line when read, and a last line without a break is still
    // an entry. The save then ends every line with CR LF, the last one too.
    void savedFileIsRewrittenWithCrLf()
    {
        Fixture fixture("a\nb", "1\r2");
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(phonebook::savePhoneBook(book, book.names.lines, book.numbers.lines), std::nullopt);
        QCOMPARE(contents(fixture.names()), QByteArray("a\r\nb\r\n"));
        QCOMPARE(contents(fixture.numbers()), QByteArray("1\r\n2\r\n"));
    }

    void eachFileKeepsItsOwnEncoding()
    {
        // The names start with a UTF-8 mark and the numbers are plain ASCII without one. The
        // letter ä is not in code page 1251, so saving "Mä" turns the numbers into UTF-8 with a
        // mark, while the names keep the encoding they had.
        Fixture fixture("\xEF\xBB\xBF"
                        "A\r\n",
                        "1\r\n");
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(phonebook::savePhoneBook(book, {"A", "Борис"}, {"1", "Mä"}), std::nullopt);
        QCOMPARE(contents(fixture.names()), QByteArray("\xEF\xBB\xBF"
                                                       "A\r\nБорис\r\n"));
        QCOMPARE(contents(fixture.numbers()), QByteArray("\xEF\xBB\xBF"
                                                         "1\r\nMä\r\n"));
        // A fresh read shows that the mark written by the save is recognised and does not end up
        // in the first entry.
        QCOMPARE(phonebook::readPhoneBook(fixture.dir.path()).numbers.lines.toStringList(),
                 QStringList({"1", "Mä"}));
    }

    // A file that a save had to turn into UTF-8 stays UTF-8 at the next save of the same run,
    // even when the new lines would fit code page 1251 again.
    void encodingChosenBySaveIsKeptNextSave()
    {
        Fixture fixture;
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(phonebook::savePhoneBook(book, {"Иван", "Mä"}, {"1", "2"}), std::nullopt);
        QCOMPARE(contents(fixture.names()), QByteArray("\xEF\xBB\xBFИван\r\nMä\r\n"));
        // The same book is saved again without a read between, so the encoding must come from what
        // the first save left in the book. The numbers fitted their old encoding both times and so
        // have no mark.
        QCOMPARE(phonebook::savePhoneBook(book, {"Иван"}, {"1"}), std::nullopt);
        QCOMPARE(contents(fixture.names()), QByteArray("\xEF\xBB\xBFИван\r\n"));
        QCOMPARE(contents(fixture.numbers()), QByteArray("1\r\n"));
    }

    void utf16FileIsWrittenBackInUtf16()
    {
        // The bytes 10 04 are U+0410 with the low byte first.
        Fixture fixture(QByteArray("\xFF\xFE\x10\x04\r\0\n\0", 8), "1\r\n");
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(book.names.lines.toStringList(), QStringList({"А"}));
        QCOMPARE(phonebook::savePhoneBook(book, {"А", "😀"}, {"1", "2"}), std::nullopt);
        // The emoji lies above U+FFFF and takes two UTF-16 units, D83D DE00, stored as 3D D8 00
        // DE. With 2 bytes of mark, 2 for the first letter, 4 for the emoji and 4 for each of two
        // line ends, the file has 16 bytes.
        QCOMPARE(contents(fixture.names()),
                 QByteArray("\xFF\xFE\x10\x04\r\0\n\0\x3D\xD8\x00\xDE\r\0\n\0", 16));
        QCOMPARE(contents(fixture.numbers()), QByteArray("1\r\n2\r\n"));
    }

    void differentLengthsAreKept()
    {
        // The two lists are not padded or cut to match each other: three names stay beside one
        // number when read, and two names beside four numbers when saved.
        Fixture fixture("a\r\nb\r\nc\r\n", "1\r\n");
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(book.names.lines.toStringList(), QStringList({"a", "b", "c"}));
        QCOMPARE(book.numbers.lines.toStringList(), QStringList({"1"}));
        QCOMPARE(phonebook::savePhoneBook(book, {"a", "b"}, {"1", "2", "3", "4"}), std::nullopt);
        QCOMPARE(contents(fixture.names()), QByteArray("a\r\nb\r\n"));
        QCOMPARE(contents(fixture.numbers()), QByteArray("1\r\n2\r\n3\r\n4\r\n"));
    }

    // A missing file counts as an empty list, not as an unread file, so the book stays writable
    // and the other file's entries are still there.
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
        // Neither "nested" nor "base" exists yet, so the save has to make both levels.
        const QString folder = QDir::toNativeSeparators(dir.filePath("nested/base"));
        phonebook::PhoneBook book = phonebook::readPhoneBook(folder);
        QCOMPARE(book.names.lines.toStringList(), QStringList());
        QVERIFY(book.writable());
        QCOMPARE(book.names.path, folder + QDir::separator() + "ab.dll");
        QCOMPARE(book.numbers.path, folder + QDir::separator() + "tel.dll");
        // Reading alone must not create the folder; only the save below does.
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(phonebook::savePhoneBook(book, {"Ира"}, {"5"}), std::nullopt);
        // A file that did not exist before is written in code page 1251 without a mark when its
        // text fits: C8 F0 E0 are the three letters of the name.
        QCOMPARE(contents(book.names.path), QByteArray("\xC8\xF0\xE0\r\n"));
        QCOMPARE(contents(book.numbers.path), QByteArray("5\r\n"));
        QCOMPARE(leftovers(folder), QStringList());
    }

    void dataFolderIsBesideTheProgramWhenItExists()
    {
        QTemporaryDir program;
        const QString userFolder = QDir::toNativeSeparators(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/base");
        // The user's own folder is the answer as long as there is no "base" beside the program.
        // The next call, made after the folder appears, must see it, so the answer cannot be
        // remembered from the first call.
        QCOMPARE(phonebook::dataFolder(program.path()), userFolder);
        QVERIFY(QDir(program.path()).mkdir("base"));
        QCOMPARE(phonebook::dataFolder(program.path()), QDir::toNativeSeparators(program.filePath("base")));
    }

    // Anything but a regular file of sane size is an unread file: reading neither blocks nor
    // fills the memory, and then neither file of the pair is ever written.
    void unreadableFileStopsBothFromBeingWritten_data()
    {
        // The kind selects the branch that builds the obstacle, and namesFile says which of the
        // two files it replaces. The other file stays healthy, which lets the test see that it is
        // left alone too.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("namesFile");
        QTest::newRow("a folder in place of the names") << "folder" << true;
        QTest::newRow("a folder in place of the numbers") << "folder" << false;
        QTest::newRow("no read permission") << "mode 000" << true;
        QTest::newRow("a FIFO") << "fifo" << true;
        QTest::newRow("a socket") << "socket" << false;
        QTest::newRow("a link to a zero device") << "zero device" << false;
        QTest::newRow("a link to a random device") << "random device" << true;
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
        const QByteArray before = contents(namesFile ? fixture.numbers() : fixture.names());
        const QString device = fixture.dir.filePath("device");
        int socketFd = -1;
        // The path must be free, since mkdir, mkfifo, bind and link all fail on an existing name.
        QVERIFY(QFile::remove(path));
        if (kind == "folder") {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == "mode 000") {
            if (::geteuid() == 0)
                QSKIP("permissions do not stop root from reading");
            write(path, "x\r\n");
            QVERIFY(QFile::setPermissions(path, {}));
        } else if (kind == "fifo") {
            // Nothing ever opens the other end, so an ordinary blocking open for reading would
            // wait here for good.
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        } else if (kind == "socket") {
            socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The path has to be shorter than the field, since a byte must remain for the closing
            // zero, which the zeroed structure supplies.
            if (native.size() >= qsizetype(sizeof address.sun_path))
                QSKIP("the temporary folder's path is too long for a socket");
            std::memcpy(address.sun_path, native.constData(), native.size());
            // Binding is what creates the socket's node in the folder.
            QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        } else if (kind == "huge") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // One byte over the limit is enough, because a file of just the limit is still read.
            QVERIFY(file.resize(phonebook::largestDataFile + 1)); // sparse: takes no disk space
        } else if (kind == "flood") {
            // Each line break ends an empty line, so this makes one line more than the limit.
            write(path, QByteArray(phonebook::largestLineCount + 1, '\n'));
        } else {
            // The test's own device, beside the pair: a save that went through the link would
            // replace or write this node, never the machine's.
            const QString reason = testing::makeDevice(device, kind == "zero device" ? testing::zeroDevice
                                                                                     : testing::randomDevice);
            if (!reason.isEmpty())
                QSKIP(qPrintable(reason));
            QVERIFY(QFile::link(device, path));
        }
        // Taken before the read, so that the comparison at the end covers both the read and the
        // attempted save.
        const QString deviceBefore = testing::deviceIdentity(device);
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        const phonebook::DataFile &unread = namesFile ? book.names : book.numbers;
        QVERIFY2(!unread.readable(), qPrintable(kind));
        QVERIFY(!book.writable());
        QCOMPARE(unread.lines.toStringList(), QStringList());
        // The healthy file is still loaded with its two entries, although the book as a whole may
        // not be written.
        QCOMPARE((namesFile ? book.numbers : book.names).lines.size(), 2);

        const auto failure = phonebook::savePhoneBook(book, {"Новый"}, {"333"});
        QVERIFY(failure);
        // The failure names the file that could not be read, even when the other one would have
        // been written without trouble.
        QCOMPARE(failure->path, path);
        QCOMPARE(contents(namesFile ? fixture.numbers() : fixture.names()), before);
        QCOMPARE(testing::deviceIdentity(device), deviceBefore);
        QStringList left = leftovers(fixture.dir.path());
        // The device node is the test's own and not a trace of the save. In rows without a device
        // this removes nothing.
        left.removeAll("device");
        QCOMPARE(left, QStringList());
        if (socketFd >= 0)
            ::close(socketFd);
    }

    // Files within the size limit that would take far more memory than their size, read in a
    // child whose address space is limited to what it has plus 1 GiB: a flood of line breaks is
    // an unreadable file and a single 64 MiB line is one entry, and neither runs out of memory.
    void oddFilesReadWithinMemory_data()
    {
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
        // Kept apart because clear() resets the length, which the child needs to check the single
        // long line.
        const qsizetype size = bytes.size();
        bytes.clear();
        // 1 GiB shared among 128 Mi line breaks leaves 8 bytes for each line, whereas the line of
        // 64 MiB needs 128 MiB as UTF-16 text and fits. The size is measured before the fork, and
        // the child starts with a copy of this address space.
        const rlim_t limit = addressSpace() + (rlim_t(1) << 30);
        // The limit, and a crash caused by it, must strike only the child; the parent goes on to
        // judge the result and run the other rows.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            const rlimit bound{limit, limit};
            ::setrlimit(RLIMIT_AS, &bound);
            ::alarm(60); // a child stuck after running out of memory ends, and fails the test
            const phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
            // The long line must come back as one entry of full length. The flood must make only
            // the names unreadable, with the numbers still read under the same limit.
            const bool expected = readable
                                      ? book.names.lines.size() == 1 && book.names.lines.at(0).size() == size
                                      : !book.names.readable() && book.numbers.readable();
            ::_exit(expected ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // A child ended by a signal, such as the one from alarm or from an abort when memory runs
        // out, has no exit code, so this is checked before the code is read.
        QVERIFY2(WIFEXITED(status), "the child died or hung, out of memory");
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    // A big file is read in pieces side by side, each byte where it belongs.
    void bigFileIsReadWhole()
    {
        Fixture fixture;
        // The 7 extra bytes keep the size from being a multiple of any power of two, so pieces of
        // such a size leave a short one at the end.
        QByteArray bytes((17 << 20) + 7, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i % 251);
        write(fixture.names(), bytes);
        const phonebook::ReadResult file =
            phonebook::readRegularFile(fixture.names(), phonebook::largestDataFile);
        QCOMPARE(file.error, QString());
        QVERIFY(file.bytes == bytes);
    }

    // A file of up to the limit is read whole, a larger one not at all, also when it turns out
    // larger than it said when opened, as a file that grows while read does (a /proc file
    // states no size and holds a kilobyte or more).
    void fileIsReadWholeUpToTheLimit_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("read");
        const qint64 size = qint64(oldNames.size());
        // An empty path stands for the fixture's names file, whose path is not known until the
        // test makes it. For a file of 12 bytes these three rows set limits of 13, 12 and 11.
        QTest::newRow("one byte under the limit") << QString() << size + 1 << true;
        QTest::newRow("just the limit") << QString() << size << true;
        QTest::newRow("one byte over the limit") << QString() << size - 1 << false;
        // The stated size of 0 passes a check made at opening, so only counting the bytes while
        // reading can refuse this file.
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
        if (path.isEmpty())
            path = fixture.names();
        const phonebook::ReadResult file = phonebook::readRegularFile(path, limit);
        QCOMPARE(file.error.isEmpty(), read);
        if (!read) {
            // A refused file yields no bytes at all, not the part read before the limit was
            // passed.
            QCOMPARE(file.bytes, QByteArray());
        } else if (path == fixture.names()) {
            QCOMPARE(file.bytes, oldNames);
        } else {
            // The text of this file changes from one read to the next, so its shape is checked
            // instead: a closing line break shows that the end was reached, and more than 100
            // bytes shows that the row with the limit of 100 really goes past it.
            QVERIFY(file.bytes.endsWith('\n'));
            QVERIFY2(file.bytes.size() > 100, file.bytes.constData());
        }
    }
};

// These tests use no windows, so they run with a core application and need no display.
QTEST_GUILESS_MAIN(PairReadingTests)
#include "tst_pair_reading.moc"

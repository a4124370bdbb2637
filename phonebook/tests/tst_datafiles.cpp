/*
 * Checks the reading and saving of a pair of data files, names in ab.dll and numbers in tel.dll,
 * using real files in temporary folders. A slot ending in _data fills a table, and Qt Test runs
 * the slot of the same name once for each row. The byte-level tests call the codec functions
 * directly, while the folder tests read a pair with readPhoneBook, hand the same book to
 * savePhoneBook and then compare the bytes on disk. A save answers with an empty optional on
 * success and with a path and a reason on failure. The test mode set in initTestCase has to be on
 * before the user's data folder is looked up.
 */
#include "datafiles.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using phonebook::Encoding;
using phonebook::SaveStep;

// Qt Test keeps table cells as QVariant, so an enum used in addColumn and QFETCH has to be
// declared as a metatype first.
Q_DECLARE_METATYPE(Encoding)
Q_DECLARE_METATYPE(SaveStep)

namespace {

const QByteArray oldNames = "\xC8\xE2\xE0\xED\r\n\xCF\xB8\xF2\xF0\r\n"; // Иван, Пётр in 1251
const QByteArray oldNumbers = "111\r\n222\r\n";
const QStringList newNames = {"Иван", "Пётр", "Анна"};
const QStringList newNumbers = {"111", "222", "333"};

// The optional is dereferenced unchecked, so the text must consist of characters that code page
// 1251 has.
QByteArray cp1251(const char *text) { return *phonebook::encodeCp1251(QString::fromUtf8(text)); }

// An unreadable file gives a marker instead of an empty array; otherwise a missing file would pass
// for an empty one in a comparison.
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
    // QVERIFY2 returns from this helper only: the failure is recorded, but the calling test runs
    // on. The bytes reach the disk when the QFile is destroyed at the end of the function.
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

// A folder holding a names file and a numbers file.
struct Fixture {
    // Removes the folder and its contents when the fixture goes out of scope, which works only
    // while the folder is still writable.
    QTemporaryDir dir;
    QString names() const { return dir.filePath("ab.dll"); }
    QString numbers() const { return dir.filePath("tel.dll"); }

    // A plain string literal turns into a QByteArray that ends at its first NUL, so a caller whose
    // bytes include NULs has to pass a QByteArray built with an explicit size.
    Fixture(const QByteArray &namesBytes = oldNames, const QByteArray &numbersBytes = oldNumbers)
    {
        write(names(), namesBytes);
        write(numbers(), numbersBytes);
    }
};

QStringList leftovers(const QString &folder)
{
    // QDir::AllEntries also matches folders, so a folder with such a name counts as a leftover
    // too.
    return QDir(folder).entryList({"*.new"}, QDir::AllEntries | QDir::Hidden);
}

} // namespace

// The data files: encodings, line ends, the folder, and a save that can fail or stop at any step.
class DataFileTests : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots. In test mode QStandardPaths gives locations apart from the
    // user's real ones, so dataFolder cannot point these tests at a real phone book.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void cp1251Table_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("character");
        QTest::newRow("ASCII letter") << 0x41 << 0x0041;
        QTest::newRow("NUL") << 0x00 << 0x0000;
        QTest::newRow("Ђ") << 0x80 << 0x0402;
        QTest::newRow("euro") << 0x88 << 0x20AC;
        // Code page 1251 has no character for 0x98. It maps to the control character of the same
        // number, so that a file holding this byte can still be written back unchanged.
        QTest::newRow("unassigned 0x98") << 0x98 << 0x0098;
        QTest::newRow("no-break space") << 0xA0 << 0x00A0;
        QTest::newRow("Ё") << 0xA8 << 0x0401;
        QTest::newRow("ё") << 0xB8 << 0x0451;
        QTest::newRow("numero") << 0xB9 << 0x2116;
        QTest::newRow("А") << 0xC0 << 0x0410;
        QTest::newRow("я") << 0xFF << 0x044F;
    }
    void cp1251Table()
    {
        QFETCH(int, byte);
        QFETCH(int, character);
        const QByteArray bytes(1, char(byte));
        QCOMPARE(int(phonebook::decodeCp1251(bytes).at(0).unicode()), character);
        // The expected bytes are wrapped in an optional so that a refusal, which is an empty
        // optional, differs from any encoded text.
        QCOMPARE(phonebook::encodeCp1251(QString(QChar(character))), std::optional(bytes));
    }

    void cp1251EveryByteRoundTrips()
    {
        QByteArray all;
        for (int byte = 0; byte < 256; ++byte)
            all.append(char(byte));
        const QString text = phonebook::decodeCp1251(all);
        // 256 characters for 256 bytes shows that each byte becomes one UTF-16 unit; the way back
        // then shows that no two bytes share a character.
        QCOMPARE(text.size(), 256);
        QCOMPARE(phonebook::encodeCp1251(text), std::optional(all));
    }

    void cp1251RefusesWhatItCannotStore_data()
    {
        QTest::addColumn<QString>("text");
        // One character outside the code page is enough to refuse the whole text: M alone could be
        // stored, but ä cannot, and no substitute such as a question mark is accepted.
        QTest::newRow("Latin ä") << "Mä";
        QTest::newRow("Greek") << "Ω";
        QTest::newRow("emoji") << "☎ 😀";
        QTest::newRow("CJK") << "電話";
    }
    void cp1251RefusesWhatItCannotStore()
    {
        QFETCH(QString, text);
        QCOMPARE(phonebook::encodeCp1251(text), std::nullopt);
    }

    void decodeFile_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<Encoding>("encoding");
        // A one-character string holding U+0000. Expected lines are joined from it because a
        // string literal would be cut at the NUL.
        const QString nul(QChar(0));
        const QByteArray longLine(1 << 20, 'x');
        // An empty file has no lines at all, as opposed to one empty line, and counts as 1251. So
        // does plain ASCII, which would be valid UTF-8 as well.
        QTest::newRow("empty file") << QByteArray() << QStringList() << Encoding::Cp1251;
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"} << Encoding::Cp1251;
        QTest::newRow("LF") << QByteArray("a\nb\n") << QStringList{"a", "b"} << Encoding::Cp1251;
        QTest::newRow("lone CR") << QByteArray("a\rb\r") << QStringList{"a", "b"} << Encoding::Cp1251;
        QTest::newRow("mixed ends") << QByteArray("a\r\nb\nc\rd") << QStringList{"a", "b", "c", "d"} << Encoding::Cp1251;
        QTest::newRow("last line unterminated") << QByteArray("a\r\nb") << QStringList{"a", "b"} << Encoding::Cp1251;
        // A line end closes a line and does not separate two: these two bytes make one empty line,
        // with no second one after them.
        QTest::newRow("one empty line") << QByteArray("\r\n") << QStringList{""} << Encoding::Cp1251;
        QTest::newRow("empty line inside") << QByteArray("a\r\n\r\nb\r\n") << QStringList{"a", "", "b"} << Encoding::Cp1251;
        // Only CR directly followed by LF is a single line end. Here the first CR closes "a" and
        // the CR LF after it closes an empty line; in the next row LF and CR are likewise two
        // ends.
        QTest::newRow("CR then CR LF") << QByteArray("a\r\r\n") << QStringList{"a", ""} << Encoding::Cp1251;
        QTest::newRow("LF then CR") << QByteArray("a\n\r") << QStringList{"a", ""} << Encoding::Cp1251;
        QTest::newRow("commas, quotes, spaces") << cp1251("  Иванов, \"Пётр\"  \r\n\t'x' \r\n")
                                                << QStringList{"  Иванов, \"Пётр\"  ", "\t'x' "} << Encoding::Cp1251;
        // The size of 8 is given because the literal contains NULs: three bytes of text, CR LF,
        // one NUL, CR LF.
        QTest::newRow("NUL kept") << QByteArray("a\0b\r\n\0\r\n", 8) << QStringList{"a" + nul + "b", nul} << Encoding::Cp1251;
        QTest::newRow("long line") << longLine + "\r\n" << QStringList{QString::fromLatin1(longLine)} << Encoding::Cp1251;
        QTest::newRow("1251 Cyrillic") << QByteArray("\xCF\xE5\xF2\xF0\r\n") << QStringList{"Петр"} << Encoding::Cp1251;
        QTest::newRow("UTF-8 without BOM") << QByteArray("Пётр\r\n№ 5\r\n") << QStringList{"Пётр", "№ 5"} << Encoding::Utf8;
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBFПётр\r\n") << QStringList{"Пётр"} << Encoding::Utf8WithBom;
        // The literal is split after \xBF because a hex escape takes in every hex digit that
        // follows, and a, b and c are hex digits.
        QTest::newRow("BOM, ASCII only") << QByteArray("\xEF\xBB\xBF" "abc\n") << QStringList{"abc"} << Encoding::Utf8WithBom;
        QTest::newRow("BOM only") << QByteArray("\xEF\xBB\xBF") << QStringList() << Encoding::Utf8WithBom;
        // The last byte, 0xD0, opens a two-byte sequence that the file does not finish. That turns
        // the whole file into 1251, earlier lines included: П, stored as D0 9F, comes out as the
        // two characters Рџ.
        QTest::newRow("UTF-8 broken at the end is 1251") << QByteArray("Пётр\r\n\xD0") << QStringList{"РџС‘С‚СЂ", "Р"} << Encoding::Cp1251;
        // clang-format on
    }
    void decodeFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QFETCH(Encoding, encoding);
        const phonebook::DecodedFile decoded = phonebook::decodeFile(bytes);
        QCOMPARE(decoded.lines, lines);
        QCOMPARE(decoded.encoding, encoding);
    }

    void everyNonNulByteIn1251RoundTrips()
    {
        QByteArray file;
        // Each byte stands between angle brackets, so a high byte is followed by an ASCII one and
        // cannot form a UTF-8 sequence. CR and LF are left out since they would split the line,
        // which leaves 255 - 2 = 253 lines.
        for (int byte = 1; byte < 256; ++byte)
            if (byte != '\r' && byte != '\n')
                file.append("<").append(char(byte)).append(">\r\n");
        const phonebook::DecodedFile decoded = phonebook::decodeFile(file);
        QCOMPARE(decoded.encoding, Encoding::Cp1251);
        QCOMPARE(decoded.lines.size(), 253);
        QCOMPARE(decoded.lines.at(0x98 - 3), QString("<") + QChar(0x0098) + ">");
        const phonebook::EncodedFile encoded = phonebook::encodeFile(decoded.lines, decoded.encoding);
        QCOMPARE(encoded.encoding, Encoding::Cp1251);
        QCOMPARE(encoded.bytes, file);
    }

    void encodeFile_data()
    {
        // clang-format off
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<Encoding>("preferred");
        QTest::addColumn<Encoding>("written");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("no lines") << QStringList() << Encoding::Cp1251 << Encoding::Cp1251 << QByteArray();
        QTest::newRow("one empty line") << QStringList{""} << Encoding::Cp1251 << Encoding::Cp1251 << QByteArray("\r\n");
        QTest::newRow("1251 Cyrillic") << QStringList{"Пётр", "€ 5"} << Encoding::Cp1251 << Encoding::Cp1251
                                       << QByteArray("\xCF\xB8\xF2\xF0\r\n\x88 5\r\n");
        // One character that 1251 lacks moves the whole file to UTF-8, with a mark so that the
        // next read recognises it.
        QTest::newRow("outside 1251") << QStringList{"Mä", "Ира"} << Encoding::Cp1251 << Encoding::Utf8WithBom
                                      << QByteArray("\xEF\xBB\xBFMä\r\nИра\r\n");
        // In 1251 these two characters are the bytes D0 BF, which are also the UTF-8 form of п.
        // Written as 1251 the line would come back as п, so UTF-8 with a mark is expected although
        // every character fits.
        QTest::newRow("1251 bytes that read as UTF-8") << QStringList{"Рї"} << Encoding::Cp1251 << Encoding::Utf8WithBom
                                                       << QByteArray("\xEF\xBB\xBFРї\r\n");
        QTest::newRow("1251 bytes that read as a BOM") << QStringList{"п»їa"} << Encoding::Cp1251 << Encoding::Utf8WithBom
                                                       << QByteArray("\xEF\xBB\xBFп»їa\r\n");
        QTest::newRow("UTF-8 kept") << QStringList{"Пётр"} << Encoding::Utf8 << Encoding::Utf8 << QByteArray("Пётр\r\n");
        QTest::newRow("UTF-8 with BOM kept") << QStringList{"abc"} << Encoding::Utf8WithBom << Encoding::Utf8WithBom
                                             << QByteArray("\xEF\xBB\xBF" "abc\r\n");
        // The leading U+FEFF is itself the bytes EF BB BF, which a read would strip as a mark. A
        // real mark goes in front, so the read takes away one and keeps the other as text.
        QTest::newRow("UTF-8 starting with U+FEFF") << QStringList{QString(QChar(0xFEFF)) + "a"} << Encoding::Utf8
                                                    << Encoding::Utf8WithBom << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "a\r\n");
        // clang-format on
    }
    void encodeFile()
    {
        QFETCH(QStringList, lines);
        QFETCH(Encoding, preferred);
        QFETCH(Encoding, written);
        QFETCH(QByteArray, bytes);
        const phonebook::EncodedFile encoded = phonebook::encodeFile(lines, preferred);
        QCOMPARE(encoded.encoding, written);
        QCOMPARE(encoded.bytes, bytes);
        // The rule behind the changes of encoding in the table: whatever is written has to read
        // back as the same lines.
        QCOMPARE(phonebook::decodeFile(encoded.bytes).lines, lines);
    }

    void unchangedFileIsWrittenBackByteForByte_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("names");
        QTest::addColumn<QByteArray>("numbers");
        QTest::newRow("empty files") << QByteArray() << QByteArray();
        QTest::newRow("1251") << oldNames << oldNumbers;
        QTest::newRow("UTF-8") << QByteArray("Пётр\r\n\r\nАнна\r\n") << QByteArray("+7 (900) 1\r\n\r\n2\r\n");
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBFПётр\r\n") << QByteArray("\xEF\xBB\xBF" "1\r\n");
        QTest::newRow("NUL and spaces") << QByteArray(" a\0 \r\n", 6) << QByteArray("\0\r\n", 3);
        // clang-format on
    }
    void unchangedFileIsWrittenBackByteForByte()
    {
        QFETCH(QByteArray, names);
        QFETCH(QByteArray, numbers);
        Fixture fixture(names, numbers);
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        // The lines go back just as they were read. The result is the same bytes because every
        // line in these rows already ends in CR LF.
        QCOMPARE(phonebook::savePhoneBook(book, book.names.lines, book.numbers.lines), std::nullopt);
        QCOMPARE(contents(fixture.names()), names);
        QCOMPARE(contents(fixture.numbers()), numbers);
        QCOMPARE(leftovers(fixture.dir.path()), QStringList());
    }

    void savedFileIsRewrittenWithCrLf()
    {
        // Neither file has a final line end, and both use something other than CR LF; the save
        // gives each line, the last included, a CR LF.
        Fixture fixture("a\nb", "1\r2");
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(phonebook::savePhoneBook(book, book.names.lines, book.numbers.lines), std::nullopt);
        QCOMPARE(contents(fixture.names()), QByteArray("a\r\nb\r\n"));
        QCOMPARE(contents(fixture.numbers()), QByteArray("1\r\n2\r\n"));
    }

    void eachFileKeepsItsOwnEncoding()
    {
        Fixture fixture("\xEF\xBB\xBF"
                        "A\r\n",
                        "1\r\n");
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        // Борис would fit in 1251, yet the names file keeps its UTF-8 mark because it was read
        // with one. The numbers file was read as 1251 and changes only because of ä.
        QCOMPARE(phonebook::savePhoneBook(book, {"A", "Борис"}, {"1", "Mä"}), std::nullopt);
        QCOMPARE(contents(fixture.names()), QByteArray("\xEF\xBB\xBF"
                                                       "A\r\nБорис\r\n"));
        QCOMPARE(contents(fixture.numbers()), QByteArray("\xEF\xBB\xBF"
                                                         "1\r\nMä\r\n"));
        QCOMPARE(phonebook::readPhoneBook(fixture.dir.path()).numbers.lines, QStringList({"1", "Mä"}));
    }

    void differentLengthsAreKept()
    {
        Fixture fixture("a\r\nb\r\nc\r\n", "1\r\n");
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(book.names.lines, QStringList({"a", "b", "c"}));
        QCOMPARE(book.numbers.lines, QStringList({"1"}));
        // The lists are independent: three names and one number become two names and four numbers,
        // with no padding or trimming to match.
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
        // Both files are created first, and the row then removes the ones it wants missing.
        Fixture fixture;
        if (!names)
            QFile::remove(fixture.names());
        if (!numbers)
            QFile::remove(fixture.numbers());
        const phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(book.names.lines, names ? QStringList({"Иван", "Пётр"}) : QStringList());
        QCOMPARE(book.numbers.lines, numbers ? QStringList({"111", "222"}) : QStringList());
        // A missing file may be replaced by a save, unlike one that exists but could not be read.
        QVERIFY(book.names.replaceable());
        QVERIFY(book.numbers.replaceable());
    }

    void missingFolderIsEmptyAndCreatedAtSave()
    {
        QTemporaryDir dir;
        // Neither "nested" nor "base" exists, so the save has to create two levels. Native
        // separators are used because the paths in the book are compared as strings.
        const QString folder = QDir::toNativeSeparators(dir.filePath("nested/base"));
        phonebook::PhoneBook book = phonebook::readPhoneBook(folder);
        QCOMPARE(book.names.lines, QStringList());
        QVERIFY(book.names.replaceable());
        QCOMPARE(book.names.path, folder + QDir::separator() + "ab.dll");
        QCOMPARE(book.numbers.path, folder + QDir::separator() + "tel.dll");
        // Reading alone must not create the folder; that is left to the save.
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(phonebook::savePhoneBook(book, {"Ира"}, {"5"}), std::nullopt);
        QCOMPARE(contents(book.names.path), QByteArray("\xC8\xF0\xE0\r\n"));
        QCOMPARE(contents(book.numbers.path), QByteArray("5\r\n"));
    }

    void dataFolderIsBesideTheProgramWhenItExists()
    {
        QTemporaryDir program;
        const QString userFolder = QDir::toNativeSeparators(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/base");
        // Without a "base" folder beside the program, the user's data folder is the answer. The
        // order matters, as the mkdir below changes the result of the same call.
        QCOMPARE(phonebook::dataFolder(program.path()), userFolder);
        QVERIFY(QDir(program.path()).mkdir("base"));
        QCOMPARE(phonebook::dataFolder(program.path()), QDir::toNativeSeparators(program.filePath("base")));
    }

    void unreadableFileSurvivesTheRun_data()
    {
        QTest::addColumn<bool>("byPermission");
        QTest::newRow("a folder in its place") << false;
        QTest::newRow("no read permission") << true;
    }
    void unreadableFileSurvivesTheRun()
    {
        QFETCH(bool, byPermission);
        Fixture fixture;
        if (byPermission) {
            // Root can read a file whatever its permission bits say, so this row would prove
            // nothing there.
            if (::geteuid() == 0)
                QSKIP("permissions do not stop root from reading");
            // Write permission stays and the folder remains writable, so nothing in the system
            // stops a save from replacing the file. Only the book's own record of the failed read
            // protects it.
            QVERIFY(QFile::setPermissions(fixture.names(), QFileDevice::WriteOwner));
        } else {
            QVERIFY(QFile::remove(fixture.names()));
            QVERIFY(QDir(fixture.dir.path()).mkdir("ab.dll"));
        }
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        QVERIFY(!book.names.replaceable());
        QVERIFY(!book.names.readError.isEmpty());
        QCOMPARE(book.names.lines, QStringList());
        QCOMPARE(book.numbers.lines, QStringList({"111", "222"}));

        // The save counts as a success although the names passed in are left out: the unreadable
        // names file is kept, and the numbers file is replaced as usual.
        QCOMPARE(phonebook::savePhoneBook(book, {"Новый"}, {"333"}), std::nullopt);
        if (byPermission) {
            // Read permission has to come back before the old bytes can be compared.
            QVERIFY(QFile::setPermissions(fixture.names(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            QCOMPARE(contents(fixture.names()), oldNames);
        } else {
            QVERIFY(QFileInfo(fixture.names()).isDir());
        }
        QCOMPARE(contents(fixture.numbers()), QByteArray("333\r\n"));
        QCOMPARE(leftovers(fixture.dir.path()), QStringList());
    }

    // A fault after a step stops the save there, as a crash would; the next read finds a whole pair.
    void interruptedSaveLeavesWholePair_data()
    {
        QTest::addColumn<SaveStep>("step");
        QTest::addColumn<bool>("newPair");
        // Replacing the names is the turning point. Before it the old pair is read. After it the
        // new pair is read, even though tel.dll still held the old numbers when the save stopped.
        QTest::newRow("after writing names") << SaveStep::NamesWritten << false;
        QTest::newRow("after writing numbers") << SaveStep::NumbersWritten << false;
        QTest::newRow("after replacing names") << SaveStep::NamesReplaced << true;
        QTest::newRow("after replacing numbers") << SaveStep::NumbersReplaced << true;
    }
    void interruptedSaveLeavesWholePair()
    {
        QFETCH(SaveStep, step);
        QFETCH(bool, newPair);
        Fixture fixture;
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        // The save calls this function after each step. An empty string lets it go on, and any
        // other string stops it and becomes the reason of the failure.
        const auto failure = phonebook::savePhoneBook(book, newNames, newNumbers, [step](SaveStep now) {
            return now == step ? QStringLiteral("сбой") : QString();
        });
        QVERIFY(failure);
        QCOMPARE(failure->reason, QStringLiteral("сбой"));
        const bool numbersStep = step == SaveStep::NumbersWritten || step == SaveStep::NumbersReplaced;
        // The failure names the data file that the step belongs to, not its temporary .new file.
        QCOMPARE(failure->path, numbersStep ? fixture.numbers() : fixture.names());

        const phonebook::PhoneBook next = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(next.names.lines, newPair ? newNames : QStringList({"Иван", "Пётр"}));
        QCOMPARE(next.numbers.lines, newPair ? newNumbers : QStringList({"111", "222"}));
        QVERIFY(next.numbers.replaceable());
        // Checked after the read, by which time the temporary files have to be either put in place
        // or gone.
        QCOMPARE(leftovers(fixture.dir.path()), QStringList());
    }

    // A second attempt in the same run first completes the pair the first one left half-replaced.
    void retryAfterHalfReplacedSaveKeepsPairsWhole()
    {
        Fixture fixture;
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        const auto stopAt = [](SaveStep step) {
            // The step is captured by value because the returned function outlives the call to
            // stopAt.
            return [step](SaveStep now) { return now == step ? QStringLiteral("сбой") : QString(); };
        };
        QVERIFY(phonebook::savePhoneBook(book, newNames, newNumbers, stopAt(SaveStep::NamesReplaced)));
        // Stops before any file of its own pair is in place, so X and 9 must not show up. Had it
        // dropped the numbers still waiting from the first attempt, the new names would be left
        // beside the old 111 and 222.
        QVERIFY(phonebook::savePhoneBook(book, {"X"}, {"9"}, stopAt(SaveStep::NamesWritten)));
        const phonebook::PhoneBook next = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(next.names.lines, newNames);
        QCOMPARE(next.numbers.lines, newNumbers);
    }

    void failedSaveKeepsOldFiles_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("folder cannot be created") << "file in place of the folder";
        QTest::newRow("names cannot be written") << "ab.dll.new";
        QTest::newRow("numbers cannot be written") << "tel.dll.new";
        QTest::newRow("read-only folder") << "read-only";
    }
    void failedSaveKeepsOldFiles()
    {
        QFETCH(QString, obstacle);
        Fixture fixture;
        QString folder = fixture.dir.path();
        QString failingPath;
        if (obstacle == "read-only") {
            if (::geteuid() == 0)
                QSKIP("permissions do not stop root from writing");
            // Files in the folder can still be opened and read, but no entry can be added or
            // renamed, so the save fails at its first file, the names.
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            failingPath = fixture.names();
        } else if (obstacle.endsWith(".new")) {
            // A folder where the temporary file goes cannot be opened for writing, even by root.
            QVERIFY(QDir(folder).mkdir(obstacle));
            // The reported path is that of the data file, so the four characters of ".new" are cut
            // off: "tel.dll.new" gives "tel.dll".
            failingPath = fixture.dir.filePath(obstacle.chopped(4));
        } else {
            // A plain file as the parent makes it impossible to create "base" below it. The path
            // reported is then the folder itself, as no data file has been reached.
            write(fixture.dir.filePath("plain"), "x");
            folder = fixture.dir.filePath("plain/base");
            failingPath = folder;
        }
        phonebook::PhoneBook book = phonebook::readPhoneBook(folder);
        const auto failure = phonebook::savePhoneBook(book, newNames, newNumbers);
        // Comes before the checks because a failing check returns at once, and the temporary
        // folder could not be emptied while it is read-only.
        QFile::setPermissions(fixture.dir.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(failure);
        QCOMPARE(failure->path, failingPath);
        QVERIFY(!failure->reason.isEmpty());
        QCOMPARE(contents(fixture.names()), oldNames);
        QCOMPARE(contents(fixture.numbers()), oldNumbers);
    }
};

// Gives the program a main function that needs no display. The moc output is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(DataFileTests)
#include "tst_datafiles.moc"

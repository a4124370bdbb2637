#include "other_user.h"
#include "pair_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <array>

#include <sys/stat.h>
#include <unistd.h>

using namespace fixtures;
using phonebook::SaveStep;

namespace {

// What is done to one file between the crash and the next read.
enum class Change {
    None,
    Removed,
    Copied,    // replaced by a copy of itself: the same bytes under another inode
    Rewritten, // replaced by a copy with its first byte changed: the same size, another digest
    Grown,     // a line appended in place
    Linked,    // moved aside, a link to it left in its place
};

// Where the folder is read after the crash.
enum class Relocation {
    Stays,
    Moved,
    Copied, // every file gets a new inode, as on another disk
};

bool renamed(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The first file of the folder matching a name pattern, or an empty path.
QString fileLike(const QString &folder, const QString &pattern)
{
    const QStringList found = QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden);
    return found.isEmpty() ? QString() : QDir(folder).filePath(found[0]);
}

// Makes the change to the file at `path`; whether it could.
bool changed(const QString &path, Change change)
{
    const QString aside = QFileInfo(path).dir().filePath("moved");
    switch (change) {
    case Change::None:
        return true;
    case Change::Removed:
        return QFile::remove(path);
    case Change::Copied:
    case Change::Rewritten: {
        QByteArray bytes = contents(path);
        if (change == Change::Rewritten)
            bytes[0] = 'X';
        write(aside, bytes);
        return renamed(aside, path);
    }
    case Change::Grown: {
        QFile file(path);
        return file.open(QIODevice::Append) && file.write("X\r\n") == 3;
    }
    case Change::Linked:
        return QFile::rename(path, aside) && QFile::link(aside, path);
    }
    return false;
}

// The folder to read: `folder` itself, or where it was moved or copied to inside `elsewhere`.
QString relocated(const QString &folder, Relocation relocation, const QTemporaryDir &elsewhere)
{
    switch (relocation) {
    case Relocation::Stays:
        return folder;
    case Relocation::Moved: {
        const QString moved = elsewhere.filePath("base");
        return renamed(folder, moved) ? moved : QString();
    }
    case Relocation::Copied:
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            if (!QFile::copy(QDir(folder).filePath(name), elsewhere.filePath(name)))
                return QString();
        return elsewhere.path();
    }
    return QString();
}

// A record of this version's save as the previous version would have written it: its first line
// and the digests of the same new files.
QByteArray asPreviousVersion(const QByteArray &record)
{
    QList<QByteArray> lines = record.split('\n');
    lines[0] = previousHeader;
    const std::array<QByteArray, 2> written = {newNamesBytes, newNumbersBytes};
    for (int i = 0; i < 2; ++i) {
        QList<QByteArray> fields = lines[1 + i].split('\t');
        fields.last() = digestIn(previousHeader, written[i]);
        lines[1 + i] = fields.join('\t');
    }
    return lines.join('\n');
}

} // namespace

Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Relocation)

// The record of a save cut between its two renames: finished at the next read when it fits the
// files, kept with its files when it does not, and whatever else a stopped save, a copy or another
// program left never replaces the good pair.
class PairRecordsTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setUpStorageTests(); }

    // What other runs, copies or programs leave in the folder: only a complete commit record of
    // this folder's own files is ever acted on; the rest of ours is removed, foreign files stay.
    void strayFilesNeverReplaceTheGoodPair_data()
    {
        QTest::addColumn<QStringList>("planted");
        QTest::addColumn<QStringList>("left");
        const QString names = ".ab.dll.abonentnik-Qx12Zz";
        const QString numbers = ".tel.dll.abonentnik-Pp34Yy";
        QTest::newRow("temporary names file") << QStringList{names} << QStringList();
        QTest::newRow("temporary numbers file") << QStringList{numbers} << QStringList();
        QTest::newRow("both temporary files") << QStringList{names, numbers} << QStringList();
        QTest::newRow("old fixed names .new")
            << QStringList{"ab.dll.new", "tel.dll.new"} << QStringList{"ab.dll.new", "tel.dll.new"};
    }
    void strayFilesNeverReplaceTheGoodPair()
    {
        QFETCH(QStringList, planted);
        QFETCH(QStringList, left);
        Fixture fixture;
        for (const QString &name : planted)
            write(fixture.dir.filePath(name), "X\r\n");
        phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(contents(fixture.names()), oldNames);
        QCOMPARE(contents(fixture.numbers()), oldNumbers);
        QCOMPARE(leftovers(fixture.dir.path()), left);
        for (const QString &name : left)
            QCOMPARE(contents(fixture.dir.filePath(name)), QByteArray("X\r\n"));
    }

    // A record that is not whole, names files that are gone or do not fit them, or names files
    // outside the folder is never applied: the good pair stays. It goes, unless a file it names
    // waits beside the pair, when it is kept with its files. A whole record is told, as leaving
    // nothing lost; one cut short in its writing was never a save that got that far, and is not.
    void recordThatDoesNotFitIsNeverApplied_data()
    {
        QTest::addColumn<QString>("recordName");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("stepsWritten"); // the two lines naming the new files
        QTest::addColumn<bool>("ended");
        QTest::addColumn<qint64>("namesSize");         // as the record states it; the file holds 3 bytes
        QTest::addColumn<QByteArray>("namesDigestOf"); // the bytes whose digest the record states
        QTest::addColumn<QString>("filesAt");          // where the new files are: beside, elsewhere or none
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("told");
        const QString own = ".abonentnik-commit-Rr56Tt";
        const QString older = ".abonentnik-commit";
        const QByteArray held = "X\r\n";
        const QByteArray other = "Y\r\n";
        QTest::newRow("unfinished commit record") << own << QByteArray("abonentnik commit 1") << false
                                                  << false << qint64(3) << held << "beside" << false << false;
        QTest::newRow("torn commit record")
            << own << currentHeader << true << false << qint64(3) << held << "beside" << false << false;
        QTest::newRow("record of files that are gone")
            << own << currentHeader << true << true << qint64(3) << held << "none" << false << true;
        QTest::newRow("record of files that are gone, under the older fixed name")
            << older << currentHeader << true << true << qint64(3) << held << "none" << false << true;
        QTest::newRow("record with a wrong size")
            << own << currentHeader << true << true << qint64(2) << held << "beside" << true << true;
        QTest::newRow("record with a wrong digest")
            << own << currentHeader << true << true << qint64(3) << other << "beside" << true << true;
        QTest::newRow("previous version's record with a wrong digest")
            << own << previousHeader << true << true << qint64(3) << other << "beside" << true << true;
        QTest::newRow("record naming foreign files")
            << own << currentHeader << true << true << qint64(3) << held << "elsewhere" << false << true;
    }
    void recordThatDoesNotFitIsNeverApplied()
    {
        QFETCH(QString, recordName);
        QFETCH(QByteArray, header);
        QFETCH(bool, stepsWritten);
        QFETCH(bool, ended);
        QFETCH(qint64, namesSize);
        QFETCH(QByteArray, namesDigestOf);
        QFETCH(QString, filesAt);
        QFETCH(bool, kept);
        QFETCH(bool, told);
        Fixture fixture;
        QTemporaryDir elsewhere;
        const QString folder = fixture.dir.path();
        // The new files, each of three bytes: named beside their targets, or by a path elsewhere.
        const QDir filesFolder(filesAt == "elsewhere" ? elsewhere.path() : folder);
        const QString names = filesFolder.filePath(".ab.dll.abonentnik-Qx12Zz");
        const QString numbers = filesFolder.filePath(".tel.dll.abonentnik-Pp34Yy");
        if (filesAt != "none") {
            write(names, "X\r\n");
            write(numbers, "9\r\n");
        }
        const auto step = [&header](const QString &temporary, const char *target, qint64 size,
                                    const QByteArray &bytes) {
            return QFile::encodeName(temporary).toPercentEncoding() + '\t' + target + '\t'
                   + QByteArray::number(size) + '\t' + digestIn(header, bytes) + '\n';
        };
        const auto named = [&](const QString &path) {
            return filesAt == "elsewhere" ? path : QFileInfo(path).fileName();
        };
        QByteArray record = header + '\n';
        if (stepsWritten)
            record += step(named(names), "ab.dll", namesSize, namesDigestOf)
                      + step(named(numbers), "tel.dll", 3, "9\r\n");
        if (ended)
            record += "end\n";
        write(QDir(folder).filePath(recordName), record);
        const QStringList before = leftovers(folder);

        const phonebook::PhoneBook book = phonebook::readPhoneBook(folder);
        QCOMPARE(contents(fixture.names()), oldNames);
        QCOMPARE(contents(fixture.numbers()), oldNumbers);
        QCOMPARE(leftovers(folder), kept ? before : QStringList());
        QCOMPARE(!book.notice.isEmpty(), told);
        if (told)
            QVERIFY2(book.notice.contains("ничего не потеряно"), qPrintable(book.notice));
        if (filesAt == "elsewhere") {
            QVERIFY2(QFileInfo::exists(names), qPrintable(names));
            QVERIFY2(QFileInfo::exists(numbers), qPrintable(numbers));
        }
    }

    // A folder under a record's name is no record: it is left where it is, and saves go on, since
    // no record is written under a name that exists.
    void folderNamedLikeARecordIsLeftAlone_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<bool>("holdsFile");
        QTest::newRow("a folder named like the older record") << ".abonentnik-commit" << false;
        QTest::newRow("a folder with files named like the older record") << ".abonentnik-commit" << true;
        QTest::newRow("a folder named like a record") << ".abonentnik-commit-Rr56Tt" << false;
    }
    void folderNamedLikeARecordIsLeftAlone()
    {
        QFETCH(QString, folderName);
        QFETCH(bool, holdsFile);
        Fixture fixture;
        const QString folder = fixture.dir.path();
        QVERIFY(QDir(folder).mkdir(folderName));
        if (holdsFile)
            write(QDir(folder).filePath(folderName + "/inside"), "x");
        phonebook::PhoneBook book = phonebook::readPhoneBook(folder);
        QCOMPARE(contents(fixture.names()), oldNames);
        QCOMPARE(contents(fixture.numbers()), oldNumbers);
        QCOMPARE(leftovers(folder), QStringList{folderName});
        QCOMPARE(book.notice, QString());
        QCOMPARE(phonebook::savePhoneBook(book, newNames, newNumbers), std::nullopt);
        QCOMPARE(contents(fixture.names()), newNamesBytes);
        QCOMPARE(leftovers(folder), QStringList{folderName});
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
        QTest::addColumn<SaveStep>("cutAfter");
        QTest::addColumn<QString>("changedFile"); // a name pattern in the folder
        QTest::addColumn<Change>("change");
        QTest::addColumn<QByteArray>("namedThrough"); // put before the names temporary's name in the record
        QTest::addColumn<QByteArray>("lastLine");
        QTest::addColumn<Relocation>("relocation");
        QTest::addColumn<bool>("byPreviousVersion"); // the record as the previous version wrote it
        QTest::addColumn<QString>("outcome");
        const SaveStep recorded = SaveStep::CommitRecorded;
        const SaveStep namesDone = SaveStep::NamesReplaced;
        const QString namesTemporary = ".ab.dll.abonentnik-*";
        const QString numbersTemporary = ".tel.dll.abonentnik-*";
        const QByteArray end = "end";
        const QByteArray direct;
        QTest::newRow("as the crash left it")
            << recorded << QString() << Change::None << direct << end << Relocation::Stays << false << "new";
        QTest::newRow("names temporary missing") << recorded << namesTemporary << Change::Removed << direct
                                                 << end << Relocation::Stays << false << "old";
        QTest::newRow("last line not end: its writing was cut short")
            << recorded << QString() << Change::None << direct << QByteArray("fin") << Relocation::Stays
            << false << "cut short";
        QTest::newRow("names temporary replaced by a copy")
            << recorded << namesTemporary << Change::Copied << direct << end << Relocation::Stays << false
            << "new";
        QTest::newRow("names temporary rewritten, same size")
            << recorded << namesTemporary << Change::Rewritten << direct << end << Relocation::Stays << false
            << "old";
        QTest::newRow("names temporary grown") << recorded << namesTemporary << Change::Grown << direct << end
                                               << Relocation::Stays << false << "old";
        QTest::newRow("names temporary replaced by a link")
            << recorded << namesTemporary << Change::Linked << direct << end << Relocation::Stays << false
            << "old";
        QTest::newRow("names renamed, then replaced by a copy")
            << namesDone << QString("ab.dll") << Change::Copied << direct << end << Relocation::Stays << false
            << "new";
        QTest::newRow("names renamed")
            << namesDone << QString() << Change::None << direct << end << Relocation::Stays << false << "new";
        QTest::newRow("names renamed, folder copied elsewhere")
            << namesDone << QString() << Change::None << direct << end << Relocation::Copied << false
            << "new";
        QTest::newRow("names renamed, numbers temporary lost")
            << namesDone << numbersTemporary << Change::Removed << direct << end << Relocation::Stays << false
            << "mixed";
        QTest::newRow("names renamed, numbers temporary grown")
            << namesDone << numbersTemporary << Change::Grown << direct << end << Relocation::Stays << false
            << "mixed kept";
        QTest::newRow("names temporary named through other folders")
            << recorded << QString() << Change::None << QByteArray("x%2F..%2F..%2F") << end
            << Relocation::Stays << false << "old";
        QTest::newRow("previous version's record")
            << recorded << QString() << Change::None << direct << end << Relocation::Stays << true << "new";
        QTest::newRow("previous version's record, names renamed, folder copied elsewhere")
            << namesDone << QString() << Change::None << direct << end << Relocation::Copied << true << "new";
        QTest::newRow("previous version's record, names temporary rewritten, same size")
            << recorded << namesTemporary << Change::Rewritten << direct << end << Relocation::Stays << true
            << "old";
    }
    void recordIsAppliedOnlyWhenItFits()
    {
        QFETCH(SaveStep, cutAfter);
        QFETCH(QString, changedFile);
        QFETCH(Change, change);
        QFETCH(QByteArray, namedThrough);
        QFETCH(QByteArray, lastLine);
        QFETCH(Relocation, relocation);
        QFETCH(bool, byPreviousVersion);
        QFETCH(QString, outcome);
        Fixture fixture;
        QTemporaryDir elsewhere;
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        QVERIFY(phonebook::savePhoneBook(book, newNames, newNumbers, faultAt(cutAfter, true)));
        QVERIFY2(changed(fileLike(fixture.dir.path(), changedFile), change), qPrintable(changedFile));
        const QString written = phonebook::commitRecordPath(fixture.dir.path());
        QByteArray text = byPreviousVersion ? asPreviousVersion(contents(written)) : contents(written);
        text.replace("\n.ab.dll.abonentnik-", "\n" + namedThrough + ".ab.dll.abonentnik-")
            .replace("end\n", lastLine + '\n');
        write(written, text);
        const QString folder = relocated(fixture.dir.path(), relocation, elsewhere);
        QVERIFY(!folder.isEmpty());
        const QString names = QDir(folder).filePath("ab.dll");
        const QString numbers = QDir(folder).filePath("tel.dll");
        const QByteArray namesBefore = contents(names);
        const QStringList before = leftovers(folder);
        const QString record = phonebook::commitRecordPath(folder);
        const phonebook::PhoneBook next = phonebook::readPhoneBook(folder);
        const bool kept = outcome == "old" || outcome == "mixed kept";
        const bool oldPair = outcome == "old" || outcome == "cut short";
        QCOMPARE(contents(names), oldPair ? namesBefore : newNamesBytes);
        QCOMPARE(contents(numbers), outcome == "new" ? newNumbersBytes : oldNumbers);
        QCOMPARE(next.notice.isEmpty(), outcome == "new" || outcome == "cut short");
        if (outcome == "old")
            QVERIFY2(next.notice.contains("ничего не потеряно"), qPrintable(next.notice));
        // The mixed pair is told whole: which file was replaced and which new file is missing.
        if (outcome == "mixed")
            QCOMPARE(next.notice, QStringLiteral("В папке «%1» осталась запись о сохранении, которое не было "
                                                 "доведено до конца: файл «%2» уже заменён новым, а новый "
                                                 "файл «%3» пропал. Имена и номера после последнего "
                                                 "сохранения могут не совпадать.")
                                      .arg(folder, names, numbers));
        if (outcome == "mixed kept")
            QCOMPARE(next.notice,
                     QStringLiteral("В папке «%1» осталась запись о сохранении «%2», которое не было "
                                    "доведено до конца. Не все новые файлы, которые она называет, на "
                                    "месте, поэтому она не применена; запись и её новые файлы "
                                    "оставлены как есть, имена и номера после последнего "
                                    "сохранения могут не совпадать.")
                         .arg(folder, record));
        QCOMPARE(leftovers(folder), kept ? before : QStringList());
    }

    // An older program's record, under the fixed name, names each new file and its target by
    // absolute path and tells the new file by size, device and inode, none of which fits once the
    // folder was moved, copied or mounted elsewhere. Each new file is then matched by its name
    // beside its target and its size; a record that does not fit so is kept with its files, and
    // the user is told whether names and numbers may not match.
    void olderRecordIsMatchedByItsFiles_data()
    {
        QTest::addColumn<QString>("namedThrough"); // put before the names temporary's name in the record
        QTest::addColumn<bool>("namesRenamed");
        QTest::addColumn<bool>("numbersRenamed");
        QTest::addColumn<QString>("changedFile");
        QTest::addColumn<Change>("change");
        QTest::addColumn<Relocation>("relocation");
        QTest::addColumn<QString>("outcome");
        const QString namesTemporary = ".ab.dll.abonentnik-Qx12Zz";
        const QString numbersTemporary = ".tel.dll.abonentnik-Pp34Yy";
        const QString direct;
        QTest::newRow("as the older program left it")
            << direct << false << false << QString() << Change::None << Relocation::Stays << "new";
        QTest::newRow("names temporary replaced by a copy")
            << direct << false << false << namesTemporary << Change::Copied << Relocation::Stays << "new";
        QTest::newRow("folder moved")
            << direct << false << false << QString() << Change::None << Relocation::Moved << "new";
        QTest::newRow("names renamed, folder moved")
            << direct << true << false << QString() << Change::None << Relocation::Moved << "new";
        QTest::newRow("names renamed, folder copied")
            << direct << true << false << QString() << Change::None << Relocation::Copied << "new";
        QTest::newRow("both renamed, folder moved")
            << direct << true << true << QString() << Change::None << Relocation::Moved << "new";
        QTest::newRow("folder copied, names temporary grown")
            << direct << false << false << namesTemporary << Change::Grown << Relocation::Copied << "old";
        QTest::newRow("names renamed, folder moved, numbers temporary grown")
            << direct << true << false << numbersTemporary << Change::Grown << Relocation::Moved << "mixed";
        QTest::newRow("names temporary named through other folders")
            << QString("x/../../outside/") << false << false << QString() << Change::None << Relocation::Stays
            << "old";
    }
    void olderRecordIsMatchedByItsFiles()
    {
        QFETCH(QString, namedThrough);
        QFETCH(bool, namesRenamed);
        QFETCH(bool, numbersRenamed);
        QFETCH(QString, changedFile);
        QFETCH(Change, change);
        QFETCH(Relocation, relocation);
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
        const QString namedNames = fixture.dir.filePath(namedThrough + QFileInfo(names).fileName());
        write(olderRecordPath(fixture.dir.path()), "abonentnik commit 2\n"
                                                       + step(namedNames, names, fixture.names())
                                                       + step(numbers, numbers, fixture.numbers()) + "end\n");
        QVERIFY(!namesRenamed || renamed(names, fixture.names()));
        QVERIFY(!numbersRenamed || renamed(numbers, fixture.numbers()));
        QVERIFY2(changed(fixture.dir.filePath(changedFile), change), qPrintable(changedFile));
        const QString folder = relocated(fixture.dir.path(), relocation, elsewhere);
        QVERIFY(!folder.isEmpty());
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
};

QTEST_GUILESS_MAIN(PairRecordsTests)
#include "tst_pair_records.moc"

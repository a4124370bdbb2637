#include "pair_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace fixtures;
using phonebook::SaveStep;

// Saving the pair: a pair or nothing at a failure or a crash at each step, the old files kept when
// a save cannot be done, and changes other programs make to the files seen.
class PairSavingTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setUpStorageTests(); }

    // A fault after each step of a save stops it there, either as a failure that the save
    // cleans up after or as a crash that leaves everything lying. The next read finds the old
    // pair before the commit record exists and the new pair once it does, told nothing, and no
    // leftovers; also when the new pair is a book the user emptied, two files of no bytes.
    void stoppedSaveLeavesWholePair_data()
    {
        QTest::addColumn<SaveStep>("step");
        QTest::addColumn<bool>("crash");
        QTest::addColumn<bool>("newPair");
        QTest::addColumn<bool>("emptied");
        const std::pair<const char *, SaveStep> steps[] = {
            {"names written", SaveStep::NamesWritten},       {"numbers written", SaveStep::NumbersWritten},
            {"commit recorded", SaveStep::CommitRecorded},   {"names replaced", SaveStep::NamesReplaced},
            {"numbers replaced", SaveStep::NumbersReplaced}, {"finished", SaveStep::Finished}};
        for (const bool emptied : {false, true})
            for (const auto &[name, step] : steps)
                for (const bool crash : {false, true})
                    QTest::addRow("%s%s, %s", emptied ? "book emptied, " : "", crash ? "crash" : "failure",
                                  name)
                        << step << crash << (step >= SaveStep::CommitRecorded) << emptied;
    }
    void stoppedSaveLeavesWholePair()
    {
        QFETCH(SaveStep, step);
        QFETCH(bool, crash);
        QFETCH(bool, newPair);
        QFETCH(bool, emptied);
        const QByteArray namesSaved = emptied ? QByteArray() : newNamesBytes;
        const QByteArray numbersSaved = emptied ? QByteArray() : newNumbersBytes;
        Fixture fixture;
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        const auto failure = emptied
                                 ? phonebook::savePhoneBook(book, {}, {}, faultAt(step, crash))
                                 : phonebook::savePhoneBook(book, newNames, newNumbers, faultAt(step, crash));
        QVERIFY(failure);
        QCOMPARE(failure->reason, QStringLiteral("сбой"));
        if (!crash && step < SaveStep::CommitRecorded) // a failed save cleans up at once
            QCOMPARE(leftovers(fixture.dir.path()), QStringList());
        // The files in place are always whole: the old or the new one, never a truncated one.
        QVERIFY(contents(fixture.names()) == oldNames || contents(fixture.names()) == namesSaved);
        QVERIFY(contents(fixture.numbers()) == oldNumbers || contents(fixture.numbers()) == numbersSaved);

        const phonebook::PhoneBook next = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(contents(fixture.names()), newPair ? namesSaved : oldNames);
        QCOMPARE(contents(fixture.numbers()), newPair ? numbersSaved : oldNumbers);
        QCOMPARE(next.notice, QString());
        QVERIFY(next.writable());
        QCOMPARE(leftovers(fixture.dir.path()), QStringList());
    }

    // A second save in the same run first finishes the one the first left committed.
    void retryAfterCommittedSaveKeepsPairsWhole()
    {
        Fixture fixture;
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        QVERIFY(phonebook::savePhoneBook(book, newNames, newNumbers, faultAt(SaveStep::NamesReplaced, true)));
        QCOMPARE(phonebook::changedOnDisk(book), QStringList());
        QVERIFY(phonebook::savePhoneBook(book, {"X"}, {"9"}, faultAt(SaveStep::NamesWritten)));
        QCOMPARE(contents(fixture.names()), newNamesBytes);
        QCOMPARE(contents(fixture.numbers()), newNumbersBytes);
        QCOMPARE(phonebook::changedOnDisk(book), QStringList());
        QCOMPARE(phonebook::savePhoneBook(book, {"X"}, {"9"}), std::nullopt);
        QCOMPARE(contents(fixture.names()), QByteArray("X\r\n"));
        QCOMPARE(contents(fixture.numbers()), QByteArray("9\r\n"));
        QCOMPARE(leftovers(fixture.dir.path()), QStringList());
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
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            failingPath = fixture.names();
        } else if (obstacle == "full") {
            fault = faultAt(SaveStep::NumbersWritten);
            failingPath = fixture.numbers();
        } else {
            write(fixture.dir.filePath("plain"), "x");
            folder = fixture.dir.filePath("plain/base");
            failingPath = QDir::toNativeSeparators(folder + "/ab.dll"); // cannot even be looked for
        }
        phonebook::PhoneBook book = phonebook::readPhoneBook(folder);
        const auto failure = phonebook::savePhoneBook(book, newNames, newNumbers, fault);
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

    // Replacing a file gives its name a new file: another hard link keeps the old contents.
    void hardLinkKeepsTheOldContents()
    {
        Fixture fixture;
        const QString other = fixture.dir.filePath("copy-of-names");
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
        if (change == "create")
            QFile::remove(fixture.numbers());
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        QCOMPARE(phonebook::changedOnDisk(book), QStringList());
        if (change == "rewrite") {
            write(fixture.numbers(), "999\r\n");
        } else if (change == "touch") {
            QFile file(fixture.numbers());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(
                file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        } else if (change == "rename") {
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

QTEST_GUILESS_MAIN(PairSavingTests)
#include "tst_pair_saving.moc"

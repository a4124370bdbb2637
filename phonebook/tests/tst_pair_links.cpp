#include "other_user.h"
#include "pair_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <cstring>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fixtures;

// Links to the data files: resolved one folder at a time and replaced at their targets, and
// written through only when the user or root owns them in folders nobody else controls.
class PairLinksTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setUpStorageTests(); }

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
        QCOMPARE(QDir(root.filePath("synced")).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"names.txt"}));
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
        QVERIFY(QFile::link("ab.dll", fixture.numbers()));
        phonebook::PhoneBook book = phonebook::readPhoneBook(fixture.dir.path());
        QVERIFY(phonebook::savePhoneBook(book, newNames, newNumbers));
        QCOMPARE(contents(fixture.names()), oldNames);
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
        QVERIFY(QFile::remove(fixture.names()));
        QCOMPARE(::chmod(QFile::encodeName(fixture.dir.path()).constData(), mode_t(folderMode)), 0);
        QCOMPARE(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0755), 0);
        const QByteArray link = QFile::encodeName(fixture.names());
        const QByteArray target = QFile::encodeName(privateFile);
        const pid_t swapper = ::fork();
        if (swapper == 0) {
            if (::setgid(nobody.pw_gid) != 0 || ::setuid(neighbour) != 0)
                ::_exit(1);
            for (;;) {
                if (::symlink(target.constData(), link.constData()) == 0) // a name taken meanwhile: try again
                    ::unlink(link.constData());
            }
        }
        QVERIFY(swapper > 0);
        int saved = 0;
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
};

QTEST_GUILESS_MAIN(PairLinksTests)
#include "tst_pair_links.moc"

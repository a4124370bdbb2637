#include "listbox.h"
#include "open_book.h"
#include "other_user.h"
#include "pair_fixture.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace fixtures;
using phonebook::SaveStep;

namespace {

// Two starts of the user on a book whose folder others control, each with an entry added and
// then closed: both windows open, neither start locks the lock file there (this process can
// still lock it itself), and each window, unable to save, asks before closing and stays open
// when told not to close. Run in a child process, which enters no event loop.
bool twoStartsKeepTheirEntries(const QString &folder)
{
    testing::ServiceRecorder recorder; // every "close without saving?" answered No
    const std::unique_ptr<common::Form> first = phonebook::openPhoneBookIn(folder);
    const std::unique_ptr<common::Form> second = phonebook::openPhoneBookIn(folder);
    if (!first || !second)
        return false;
    const QByteArray lockPath = QFile::encodeName(QDir(folder).filePath(".abonentnik.lock"));
    const int fd = ::open(lockPath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool lockFree = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    bool kept = true;
    for (common::Form *window : {first.get(), second.get()}) {
        window->onLoad();
        window->show();
        window->findChild<QPushButton *>("Command1")->click();
        window->close();
        kept = kept && window->isVisible() && window->findChild<common::ListBox *>("List1")->listCount() == 3;
    }
    return lockFree && kept && recorder.questions.size() == 2;
}

} // namespace

// Owners and modes: places another user controls are never written, and a saved file keeps its
// owner, group and mode or loses access rather than give it to others.
class PairOwnershipTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        testing::setUpApplication(QStringLiteral("Абонентник"));
        setUpStorageTests();
    }

    // Where a neighbour controls a folder on the way to the book or to a data file, nothing
    // there is written, removed or applied, and the book says which folder fails: a neighbour's
    // files in a sticky team folder (a record the user cannot read, one over the size of any
    // record, a names file planted before the user's), a sticky folder the user owns, a folder
    // the neighbour made in a sticky folder a link of the user's leads through, and the
    // neighbour's own book folder beside the program, the neighbour's lock file in a sticky team
    // folder, which two starts of the user neither lock nor replace: both windows open, neither can
    // save, and each keeps its entry and asks before closing. The user and the neighbour are two
    // users other than root; the last row is the user's folder in a sticky one, which is the user's.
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
        QTest::newRow("a neighbour's lock file in a sticky team folder of root's") << "team lock"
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
            if (layout == "team lock")
                return writeRaw(in + ".abonentnik.lock", {}, 0644);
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
            if (layout == "team lock" && !twoStartsKeepTheirEntries(folder))
                return false;
            return told && saved == failing.isEmpty()
                   && phonebook::untrustedFolder(folder).isEmpty()
                          == (failing.isEmpty() || layout == "shared link");
        }));
        if (failing.isEmpty())
            QCOMPARE(contents(root.filePath(base + "/ab.dll")), newNamesBytes);
        else
            QCOMPARE(everything(root.path()), before);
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
        QVERIFY(phonebook::savePhoneBook(book, newNames, newNumbers, faultAt(SaveStep::NamesWritten, true)));
        const QStringList temporaries = leftovers(fixture.dir.path());
        QCOMPARE(temporaries.size(), 1);
        const struct stat temporary = statusOf(fixture.dir.filePath(temporaries[0]));
        QCOMPARE(int(temporary.st_mode & 07777), mode);
        QCOMPARE(temporary.st_uid, owner);
        QCOMPARE(temporary.st_gid, group);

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
};

QTEST_MAIN(PairOwnershipTests)
#include "tst_pair_ownership.moc"

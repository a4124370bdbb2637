#include "book_lock.h"
#include "other_user.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <functional>
#include <utility>

using State = phonebook::BookLock::State;

namespace {

// Done once, just before the next flock() of this process: what another start does between
// this one's opening of the lock file and its locking.
std::function<void()> beforeFlock;

} // namespace

extern "C" int flock(int fd, int operation) noexcept
{
    if (const std::function<void()> act = std::exchange(beforeFlock, {}))
        act();
    static const auto real = reinterpret_cast<int (*)(int, int)>(::dlsym(RTLD_NEXT, "flock"));
    return real(fd, operation);
}

namespace {

QByteArray native(const QString &path) { return QFile::encodeName(path); }

// A lock file that its owner or root made, of a mode, whatever the umask.
bool createLockFile(const QByteArray &path, mode_t mode, uid_t owner)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    const bool made = fd >= 0 && ::fchown(fd, owner, gid_t(-1)) == 0 && ::fchmod(fd, mode) == 0;
    ::close(fd);
    return made;
}

// How a start went, in one byte a child process can pass on: 'h' held (and a second start
// finds it taken), 't' taken by this user's other window, 'r' taken by root, 'u' unlockable.
char outcome(const QString &folder)
{
    const phonebook::BookLock lock(folder);
    switch (lock.state()) {
    case State::Held:
        return phonebook::BookLock(folder).state() == State::Taken ? 'h' : '2';
    case State::Taken:
        return lock.otherUser().isEmpty() ? 't' : lock.otherUser() == u"root" ? 'r' : '?';
    case State::Unlockable:
        break;
    }
    return 'u';
}

} // namespace

class BookLockTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testing::setUpApplication(QStringLiteral("Абонентник")); }

    // The start that held the folder before may remove the lock file after this start opened it,
    // and a third start create a new one: the lock is on the file the path names, or the third
    // start would hold the folder too.
    void lockFileReplacedBeforeItIsLockedIsOpenedAgain_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("removed") << false;
        QTest::newRow("replaced by a new file") << true;
    }
    void lockFileReplacedBeforeItIsLockedIsOpenedAgain()
    {
        QFETCH(bool, replaced);
        QTemporaryDir root;
        const QByteArray path = native(root.filePath(".abonentnik.lock"));
        beforeFlock = [&] {
            QCOMPARE(::unlink(path.constData()), 0);
            if (replaced)
                QVERIFY(createLockFile(path, 0600, ::geteuid()));
        };
        const phonebook::BookLock lock(root.path());
        QVERIFY(!beforeFlock);
        QCOMPARE(lock.state(), State::Held);
        QCOMPARE(phonebook::BookLock(root.path()).state(), State::Taken);
    }

    // A user other than root meets what root never does: a lock file this user may only read is
    // still locked, read-only; one of another user's, readable by everyone, likewise; one that
    // root holds names root.
    void lockAsAnotherUser_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<char>("expected");
        QTest::newRow("own lock file, read-only") << "own read-only" << 'h';
        QTest::newRow("own lock file in a read-only folder") << "read-only folder" << 'h';
        QTest::newRow("root's lock file, readable by everyone") << "root's" << 'h';
        QTest::newRow("root's lock file, held by root") << "held by root" << 'r';
        QTest::newRow("no lock file in a read-only folder") << "no file, read-only folder" << 'u';
    }
    void lockAsAnotherUser()
    {
        QFETCH(QString, kind);
        QFETCH(char, expected);
        const std::optional<passwd> other = testing::anotherUser();
        if (!other)
            QSKIP("not run as root: cannot become another user");
        QTemporaryDir root;
        const QString folder = root.filePath("base");
        QVERIFY(QDir(root.path()).mkdir("base"));
        const QByteArray folderPath = native(folder);
        const QByteArray path = native(folder + "/.abonentnik.lock");
        QCOMPARE(::chmod(native(root.path()).constData(), 0755), 0);
        QCOMPARE(::chown(folderPath.constData(), other->pw_uid, other->pw_gid), 0);
        if (kind == "own read-only" || kind == "read-only folder")
            QVERIFY(createLockFile(path, 0400, other->pw_uid));
        if (kind == "root's" || kind == "held by root")
            QVERIFY(createLockFile(path, 0644, 0));
        if (kind == "read-only folder" || kind == "no file, read-only folder")
            QCOMPARE(::chmod(folderPath.constData(), 0500), 0);
        int held = -1;
        if (kind == "held by root") {
            held = ::open(path.constData(), O_RDONLY);
            QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        }
        const auto [child, result] = testing::runAs(*other, [&folder] { return outcome(folder); });
        testing::stop(child);
        if (held >= 0)
            ::close(held);
        QCOMPARE(result, expected);
    }
};

QTEST_MAIN(BookLockTests)
#include "tst_book_lock.moc"

#include "book_activation.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <optional>

#include <unistd.h>

// A second start hands over to the window that holds the folder through a session bus of the
// test's own, started before anything asks for the bus.
class BookActivationTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        daemon_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!daemon_.waitForStarted())
            QSKIP("dbus-daemon is not installed");
        QVERIFY(daemon_.waitForReadyRead(10000));
        qputenv("DBUS_SESSION_BUS_ADDRESS", daemon_.readLine().trimmed());
        testing::setUpApplication(QStringLiteral("Абонентник"));
    }
    void cleanupTestCase()
    {
        daemon_.kill();
        daemon_.waitForFinished();
    }

    // The window comes back from the task bar, and a folder is one book by whichever of its
    // names a start reaches it: through a symbolic link, or a path with "." and "..". An answer
    // is trusted only from the lock's holder: not from another process, nor when the holder is
    // not known (one in another process namespace, which the kernel's list of locks does not
    // name).
    void secondStartBringsTheWindowBack_data()
    {
        QTest::addColumn<QString>("reachedAs");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<QString>("holder");
        QTest::newRow("shown") << "same" << false << "window";
        QTest::newRow("minimized") << "same" << true << "window";
        QTest::newRow("through a symbolic link") << "link" << false << "window";
        QTest::newRow("through a symbolic link, minimized") << "link" << true << "window";
        QTest::newRow("with . and ..") << "dots" << false << "window";
        QTest::newRow("the lock held by another process") << "same" << false << "other";
        QTest::newRow("the lock's holder not known") << "same" << false << "unknown";
    }
    void secondStartBringsTheWindowBack()
    {
        QFETCH(QString, reachedAs);
        QFETCH(bool, minimized);
        QFETCH(QString, holder);
        QTemporaryDir root;
        const QString folder = root.filePath("base");
        QVERIFY(QDir(root.path()).mkdir("base"));
        QString asked = folder;
        if (reachedAs == "link") {
            asked = root.filePath("link");
            QVERIFY(QFile::link(folder, asked));
        } else if (reachedAs == "dots") {
            asked = root.path() + "/./base/../base";
        }
        QWidget window;
        phonebook::BookActivation::serve(folder, &window);
        if (minimized)
            window.showMinimized();
        else
            window.show();
        const pid_t holderId = holder == "window" ? ::getpid() : holder == "other" ? ::getppid() : 0;
        std::optional<bool> activated;
        phonebook::BookActivation::activateHolder(
            asked, holderId, this, [&](bool answer) { activated = answer; }, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(activated.has_value(), 5000);
        QCOMPARE(*activated, holder == "window");
        if (holder != "window")
            return;
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
    }

private:
    QProcess daemon_;
};

QTEST_MAIN(BookActivationTests)
#include "tst_book_activation.moc"

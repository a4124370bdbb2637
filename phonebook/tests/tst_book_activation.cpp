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
    // names a start reaches it: through a symbolic link, or a path with "." and "..".
    void secondStartBringsTheWindowBack_data()
    {
        QTest::addColumn<QString>("reachedAs");
        QTest::addColumn<bool>("minimized");
        QTest::newRow("shown") << "same" << false;
        QTest::newRow("minimized") << "same" << true;
        QTest::newRow("through a symbolic link") << "link" << false;
        QTest::newRow("through a symbolic link, minimized") << "link" << true;
        QTest::newRow("with . and ..") << "dots" << false;
    }
    void secondStartBringsTheWindowBack()
    {
        QFETCH(QString, reachedAs);
        QFETCH(bool, minimized);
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
        std::optional<bool> activated;
        phonebook::BookActivation::activateHolder(
            asked, ::getpid(), this, [&](bool answer) { activated = answer; }, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(activated.has_value(), 5000);
        QVERIFY(*activated);
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
    }

private:
    QProcess daemon_;
};

QTEST_MAIN(BookActivationTests)
#include "tst_book_activation.moc"

/*
 * Drives a real GreetingWindow through key and mouse events and reads the result back from its
 * child widgets, which are found by object name. Each test builds its own window, so no text or
 * focus carries over. Tests that depend on focus start the window with startAndActivate; the
 * colour test needs only startForm, and the exit test works on a window that was never started.
 */
#include "greeting_window.h"
#include "testsupport.h"

#include <QLineEdit>
#include <QPushButton>

using testing::child;

class GreetingTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testing::setUpApplication(QStringLiteral("привет")); }

    // The expected rectangle is the form's client rectangle divided by 15: 60, 405, 11730, 9105
    // give 4, 27, 782, 607.
    void opensAtItsPlaceWithFocusOnShow()
    {
        greeting::GreetingWindow window;
        QVERIFY(testing::startAndActivate(window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Привет"));
        QCOMPARE(window.geometry(), QRect(4, 27, 782, 607));
        QCOMPARE(QApplication::focusWidget(), child<QPushButton>(&window, "Command1"));
        // Each Tab goes to whatever has the focus, so a step relies on the one before it. The
        // fourth Tab comes back to Command1, which shows that the order is a closed ring.
        for (const QString name : {"Command2", "Command3", "txtПривет", "Command1"}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), name);
        }
        QCOMPARE(child<QLineEdit>(&window, "txtПривет")->text(), QString());
    }

    void redWindowWithYellowButtons()
    {
        greeting::GreetingWindow window;
        common::startForm(window);
        const QImage shown = window.grab().toImage();
        // This point lies outside the controls: the leftmost starts at x = 80 and the topmost at y
        // = 128.
        QCOMPARE(shown.pixelColor(20, 20), QColor(Qt::red));
        for (const QString name : {"Command1", "Command2", "Command3"}) {
            auto *button = child<QPushButton>(&window, name);
            // Six pixels in from the bottom left corner is past the button's edge and clear of its
            // centred caption. The limits below accept shades of yellow, not one exact colour.
            const QColor face = shown.pixelColor(button->geometry().bottomLeft() + QPoint(6, -6));
            QVERIFY2(face.red() > 200 && face.green() > 200 && face.blue() < 100,
                     qPrintable(name + face.name()));
        }
    }

    void tallBoxShowsItsTextAtTheTop()
    {
        greeting::GreetingWindow window;
        QVERIFY(testing::startAndActivate(window));
        auto *box = child<QLineEdit>(&window, "txtПривет");
        QCOMPARE(box->geometry(), QRect(168, 128, 281, 177));
        QTest::mouseClick(child<QPushButton>(&window, "Command1"), Qt::LeftButton);
        // A line edit centres its text by default, which would put the caret near the middle of
        // the 177 pixels. It must end above 177 / 4 = 44 instead.
        const QRect caret = box->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        QVERIFY2(caret.bottom() < box->height() / 4, qPrintable(QString::number(caret.top())));
    }

    void buttonsReplaceTheContent_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("expected");
        const QString show = QStringLiteral("Command1");
        const QString clear = QStringLiteral("Command2");
        QTest::newRow("show on empty") << "" << QStringList{show} << "Привет";
        QTest::newRow("show twice") << "" << QStringList{show, show} << "Привет";
        QTest::newRow("show over typed text") << "Здравствуйте, мир" << QStringList{show} << "Привет";
        QTest::newRow("clear on empty") << "" << QStringList{clear} << " ";
        QTest::newRow("clear twice") << "" << QStringList{clear, clear} << " ";
        QTest::newRow("clear over typed text") << "Здравствуйте" << QStringList{clear} << " ";
        QTest::newRow("show, then clear") << "" << QStringList{show, clear} << " ";
        QTest::newRow("clear, then show") << "abc" << QStringList{clear, show} << "Привет";
    }
    void buttonsReplaceTheContent()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, buttons);
        QFETCH(QString, expected);
        greeting::GreetingWindow window;
        QVERIFY(testing::startAndActivate(window));
        auto *box = child<QLineEdit>(&window, "txtПривет");
        QTest::mouseClick(box, Qt::LeftButton);
        testing::type(box, typed);
        // Confirms that the typing arrived, so that a later mismatch can only come from the
        // buttons.
        QCOMPARE(box->text(), typed);
        for (const QString &name : buttons)
            QTest::mouseClick(child<QPushButton>(&window, name), Qt::LeftButton);
        QCOMPARE(box->text(), expected);
        QCOMPARE(box->cursorPosition(), 0); // shown from its start, the focus on the button
    }

    void spaceOnFocusedShowPressesIt()
    {
        greeting::GreetingWindow window;
        QVERIFY(testing::startAndActivate(window));
        // Works only because Command1 has the focus at start; no button is named here.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(child<QLineEdit>(&window, "txtПривет")->text(), QStringLiteral("Привет"));
    }

    void exitEndsAtOnce()
    {
        // Counts the requests to end, so the test process itself goes on after the click.
        testing::ServiceRecorder recorder;
        greeting::GreetingWindow window;
        auto *box = child<QLineEdit>(&window, "txtПривет");
        testing::type(box, "как есть");
        QTest::mouseClick(child<QPushButton>(&window, "Command3"), Qt::LeftButton);
        QCOMPARE(recorder.endRequests, 1);
        QCOMPARE(box->text(), QStringLiteral("как есть"));
    }
};

// The moc file is included below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(GreetingTests)
#include "tst_greeting.moc"

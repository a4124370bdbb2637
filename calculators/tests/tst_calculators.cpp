/*
 * Drives both calculator programs as a user would: it types into the boxes, clicks buttons,
 * triggers menu items, tabs through the controls and closes the window, then checks what the boxes
 * show and which messages appeared. Controls are found by object name, so renaming one in a layout
 * breaks these tests. Tests that expect or rule out messages create a testing::ServiceRecorder
 * before the window and compare its list afterwards. Where a row names the program, makeCalculator
 * builds a fresh window for that row.
 */
#include "advanced_window.h"
#include "simple_window.h"
#include "testsupport.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

#include <csignal>
#include <memory>

using testing::child;

namespace {

// Any name other than "Арифмикон" gives the simple calculator, so a misspelt name in a row would
// test the wrong window.
std::unique_ptr<calculators::CalculatorWindow> makeCalculator(const QString &program)
{
    if (program == u"Арифмикон")
        return std::make_unique<calculators::AdvancedCalculator>();
    return std::make_unique<calculators::SimpleCalculator>();
}

// Types both numbers, clicks a button by its name and returns what Результат shows.
QString press(QWidget &window, const QString &first, const QString &second, const char *buttonName)
{
    auto *number1 = child<QLineEdit>(&window, "Число1");
    auto *number2 = child<QLineEdit>(&window, "Число2");
    // Clearing first lets one window be used for several presses; without it the second text would
    // be appended to the first. The result box is not touched, so callers can see whether the
    // click changed it.
    number1->clear();
    number2->clear();
    testing::type(number1, first);
    testing::type(number2, second);
    // The click runs the handler before it returns, so the result can be read at once. The callers
    // do not show the window for this.
    QTest::mouseClick(child<QPushButton>(&window, buttonName), Qt::LeftButton);
    return child<QLineEdit>(&window, "Результат")->text();
}

// Gives "objectName=caption" for each action in menu order, so that one list comparison covers
// names, captions, order and count.
QStringList actionTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << action->objectName() + u'=' + action->text();
    return texts;
}

} // namespace

class CalculatorTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testing::setUpApplication(QStringLiteral("Арифмикон")); }

    // Rows shared by the tests that need just the program's name; their own _data slots call this
    // one. A slot ending in _data is not run as a test itself.
    void programs_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("Арифмикон") << "Арифмикон";
        QTest::newRow("Арифмушка") << "Арифмушка";
    }

    void arithmetic_data()
    {
        // clang-format off
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("expected");
        for (const QString program : {"Арифмикон", "Арифмушка"}) {
            auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s: %s", qPrintable(program), name); };
            // Division is missing among the empty rows because 0 / 0 is a fault;
            // failuresKeepResultAndSayWhy_data has it.
            row("empty +") << program << "" << "" << "Command1" << "0";
            row("empty -") << program << "" << "" << "Command2" << "0";
            row("empty *") << program << "" << "" << "Command3" << "0";
            row("10 - 4") << program << "10" << "4" << "Command2" << "6";
            // 10 / 4 appears as "2,5": shown results carry a decimal comma, unlike the point in
            // the calculation tests.
            row("10 / 4") << program << "10" << "4" << "Command4" << "2,5";
            row("4 - 10") << program << "4" << "10" << "Command2" << "-6";
            row("4 / 10") << program << "4" << "10" << "Command4" << "0,4";
            // The comma in "0,1" and the point in "0.2" are both read as decimal separators.
            row("sum of fractions") << program << "0,1" << "0.2" << "Command1" << "0,3";
            row("junk reads as 0") << program << "abc" << "5" << "Command3" << "0";
            row("text after number") << program << "7 кг" << "3шт" << "Command1" << "10";
            row("underflow is shown") << program << "1e-300" << "1e300" << "Command4" << "0";
            // A result with a comma has to be readable as input, so "2,5" * 2 gives 5.
            row("a shown result typed back") << program << "2,5" << "2" << "Command3" << "5";
        }
        // clang-format on
    }
    void arithmetic()
    {
        QFETCH(QString, program);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, button);
        QFETCH(QString, expected);
        testing::ServiceRecorder recorder;
        auto window = makeCalculator(program);
        QCOMPARE(press(*window, first, second, qPrintable(button)), expected);
        // An empty list shows that no message box was asked for along the way.
        QCOMPARE(recorder.messages, QStringList());
    }

    void functionsOfTheFirstNumber_data()
    {
        // clang-format off
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("expected");
        QTest::newRow("sin of empty") << "" << "Command5" << "0";
        QTest::newRow("cos of empty") << "" << "Command6" << "1";
        QTest::newRow("root of empty") << "" << "Command7" << "0";
        QTest::newRow("sin 30") << "30" << "Command5" << "0,499999616987256";
        // The 15 digits match those in the calculation tests; the shown form differs in its comma
        // and capital E.
        QTest::newRow("sin 180") << "180" << "Command5" << "2,65358979335273E-06";
        QTest::newRow("cos 90") << "90" << "Command6" << "1,32679489667753E-06";
        QTest::newRow("root 6,25") << "6,25" << "Command7" << "2,5";
        // clang-format on
    }
    void functionsOfTheFirstNumber()
    {
        QFETCH(QString, first);
        QFETCH(QString, button);
        QFETCH(QString, expected);
        calculators::AdvancedCalculator window;
        // The second number is never read, even when it is no number or out of range.
        QCOMPARE(press(window, first, "1e999 и не число", qPrintable(button)), expected);
    }

    void failuresKeepResultAndSayWhy_data()
    {
        // clang-format off
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        // The wording is written out instead of taken from faultMessage, so a changed message
        // fails here.
        const QString byZero = QStringLiteral("Деление на ноль");
        const QString overflow = QStringLiteral("Переполнение: число вне допустимого диапазона");
        for (const QString program : {"Арифмикон", "Арифмушка"}) {
            auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s: %s", qPrintable(program), name); };
            row("0 / 0") << program << "" << "" << "Command4" << byZero;
            row("5 / 0") << program << "5" << "0" << "Command4" << byZero;
            row("sum overflows") << program << "1e308" << "1e308" << "Command1" << overflow;
            row("product overflows") << program << "1e200" << "1e200" << "Command3" << overflow;
            row("quotient overflows") << program << "1e300" << "1e-300" << "Command4" << overflow;
            row("typed beyond range") << program << "1e400" << "1" << "Command2" << overflow;
        }
        // Command5 and Command7 exist just in this program, so these rows stand outside the loop.
        QTest::newRow("Арифмикон: root of negative") << "Арифмикон" << "-4" << "" << "Command7"
                                                      << "Нельзя извлечь квадратный корень из отрицательного числа";
        QTest::newRow("Арифмикон: sin beyond range") << "Арифмикон" << "1e308" << "" << "Command5" << overflow;
        // clang-format on
    }
    void failuresKeepResultAndSayWhy()
    {
        QFETCH(QString, program);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, button);
        QFETCH(QString, message);
        testing::ServiceRecorder recorder;
        auto window = makeCalculator(program);
        auto *result = child<QLineEdit>(window.get(), "Результат");
        // A text that no calculation could produce fills the result box, so any write to it by the
        // failing press would show.
        testing::type(result, "typed by the user");
        QCOMPARE(press(*window, first, second, qPrintable(button)), QStringLiteral("typed by the user"));
        QCOMPARE(recorder.messages, QStringList({message}));
        QCOMPARE(press(*window, "1", "2", "Command1"), QStringLiteral("3")); // and it goes on
    }

    void layoutAndFocus_data() { programs_data(); }
    void layoutAndFocus()
    {
        QFETCH(QString, program);
        auto window = makeCalculator(program);
        // The window has to be active, or focusWidget and the Tab keys below would not work on it.
        QVERIFY(testing::startAndActivate(*window));
        QCOMPARE(window->windowTitle(), QStringLiteral("Арифмус"));
        // The look gives the client size in twips, 15 to a pixel: 10725 x 3945 becomes 715 x 263,
        // and 7590 x 3210 becomes 506 x 214.
        QCOMPARE(window->clientArea()->size(), program == u"Арифмикон" ? QSize(715, 263) : QSize(506, 214));
        QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(window.get(), "Число1"));
        // The list starts after Число1, which has the focus already, and ends with it, so the last
        // Tab checks the wrap-around.
        const QStringList order = program == u"Арифмикон"
                                      ? QStringList{"Command1",  "Command2", "Command3", "Command4", "Число2",
                                                    "Результат", "Command5", "Command6", "Command7", "Число1"}
                                      : QStringList{"Command1", "Command2",  "Command3", "Command4",
                                                    "Число2",   "Результат", "Число1"};
        for (const QString &name : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), name);
        }
        auto *plus = child<QPushButton>(window.get(), "Command1");
        QCOMPARE(plus->font().pointSizeF(), 24.0);
        QVERIFY(plus->font().bold());
        QCOMPARE(child<QLabel>(window.get(), "Label3")->text(), QStringLiteral("Результат"));
        // The name is the label's text "Число 1" with a space, not the object name; nameBoxAfter
        // gives it.
        QCOMPARE(child<QLineEdit>(window.get(), "Число1")->accessibleName(), QStringLiteral("Число 1"));
    }

    void menusHoldExactlyTheirItems()
    {
        calculators::AdvancedCalculator advanced;
        const QList<QAction *> bar = advanced.menuBar()->actions();
        QCOMPARE(bar.size(), 2);
        QCOMPARE(bar[0]->text(), QStringLiteral("Настройка цвета"));
        QCOMPARE(bar[1]->text(), QStringLiteral("Справка"));
        QCOMPARE(actionTexts(bar[0]->menu()), QStringList({"пункт_меню_Цветовая_схема=Цветовая схема"}));
        // The table's order is part of the check. Yellow has е in its object name and ё in its
        // caption.
        QCOMPARE(
            actionTexts(bar[0]->menu()->actions()[0]->menu()),
            QStringList({"пункт_меню_Синий=Синий", "пункт_меню_Красный=Красный", "пункт_меню_Зелёный=Зелёный",
                         "пункт_меню_Желтый=Жёлтый", "пункт_меню_Чёрный=Чёрный"}));
        QCOMPARE(actionTexts(bar[1]->menu()),
                 QStringList({"пункт_меню_О_программе=О программе", "пункт_меню_Помощь=Помощь"}));

        calculators::SimpleCalculator simple;
        const QList<QAction *> simpleBar = simple.menuBar()->actions();
        QCOMPARE(simpleBar.size(), 2);
        // Here the colours hang directly under the bar's menu, without the submenu, and black is
        // absent.
        QCOMPARE(actionTexts(simpleBar[0]->menu()),
                 QStringList({"пункт_меню_Синий=Синий", "пункт_меню_Красный=Красный",
                              "пункт_меню_Зелёный=Зелёный", "пункт_меню_Желтый=Жёлтый"}));
        QCOMPARE(actionTexts(simpleBar[1]->menu()),
                 QStringList({"пункт_меню_О_программе=О программе", "пункт_меню_Помощь=Помощь"}));
    }

    // From the keyboard: Alt gives the menu bar the focus and keeps it there, also when the
    // accessibility bridge posts the same Alt again once a screen reader has let it through;
    // F10 opens the first menu.
    void menusFromTheKeyboard_data() { programs_data(); }
    void menusFromTheKeyboard()
    {
        QFETCH(QString, program);
        const auto window = makeCalculator(program);
        QVERIFY(testing::startAndActivate(*window));
        // No other key comes between press and release, since a lone Alt is what moves the focus
        // to the menu bar.
        QTest::keyPress(window.get(), Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(window.get(), Qt::Key_Alt);
        QTRY_VERIFY(window->menuBar()->hasFocus());
        // These copies are posted to the QWindow and not sent to the widget, so they go through
        // the event queue and the window's own dispatch to the widgets.
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
            QCoreApplication::postEvent(
                window->windowHandle(),
                new QKeyEvent(type, Qt::Key_Alt,
                              type == QEvent::KeyPress ? Qt::AltModifier : Qt::NoModifier));
        QCoreApplication::processEvents();
        // Focus staying put cannot be polled for, so the test gives late events 50 ms to take it
        // away before checking.
        QTest::qWait(50);
        QVERIFY(window->menuBar()->hasFocus());
        // Leaves the menu bar, so that F10 below starts from a window without menu focus.
        QTest::keyClick(window->menuBar(), Qt::Key_Escape);
        QTRY_VERIFY(!window->menuBar()->hasFocus());

        QTest::keyClick(window.get(), Qt::Key_F10);
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        QCOMPARE(QApplication::activePopupWidget(), window->menuBar()->actions().constFirst()->menu());
        // Closed before the window goes, so no popup is left open for the next row.
        QApplication::activePopupWidget()->close();
    }

    void colourItemsRecolourOnlyTheForm_data()
    {
        // clang-format off
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QColor>("expected");
        for (const QString program : {"Арифмикон", "Арифмушка"}) {
            QTest::addRow("%s: blue", qPrintable(program)) << program << "пункт_меню_Синий" << QColor(Qt::blue);
            QTest::addRow("%s: red", qPrintable(program)) << program << "пункт_меню_Красный" << QColor(Qt::red);
            QTest::addRow("%s: green", qPrintable(program)) << program << "пункт_меню_Зелёный" << QColor(Qt::green);
            QTest::addRow("%s: yellow", qPrintable(program)) << program << "пункт_меню_Желтый" << QColor(Qt::yellow);
        }
        QTest::newRow("Арифмикон: black") << "Арифмикон" << "пункт_меню_Чёрный" << QColor(Qt::black);
        // clang-format on
    }
    void colourItemsRecolourOnlyTheForm()
    {
        QFETCH(QString, program);
        QFETCH(QString, item);
        QFETCH(QColor, expected);
        auto window = makeCalculator(program);
        const QList<QWidget *> controls = window->clientArea()->findChildren<QWidget *>();
        QList<QImage> before;
        for (QWidget *control : controls)
            before << control->grab().toImage();

        child<QAction>(window.get(), item)->trigger();
        QCOMPARE(window->backColor(), expected);
        // Pixel (2, 202) is bare form in both layouts. At 15 twips to a pixel, x = 2 lies left of
        // both lines, and y = 202 is above the advanced result label, whose top is 3240 / 15 =
        // 216; the simple one's result label starts at x = 16.
        QCOMPARE(window->clientArea()->grab().toImage().pixelColor(2, 2 + 200), expected);
        for (qsizetype i = 0; i < controls.size(); ++i)
            QCOMPARE(controls[i]->grab().toImage(), before[i]);
        // Choosing the same colour again must leave it as it is, not switch it back.
        child<QAction>(window.get(), item)->trigger();
        QCOMPARE(window->backColor(), expected);
    }

    void helpAndAbout_data()
    {
        // clang-format off
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("help");
        QTest::newRow("Арифмикон") << "Арифмикон"
                                   << "Продвинутый калькулятор. Есть функции: сложение(+), разность(-), умножение(*), "
                                      "деление(/), синус(Sin), косинус(Cos), квадратный корень, несколько вариантов расцветок.";
        QTest::newRow("Арифмушка") << "Арифмушка"
                                   << "Обычный калькулятор. Есть функции: сложение(+), разность(-), умножение(*), "
                                      "деление(/). 4 Варианта расцветки.";
        // clang-format on
    }
    void helpAndAbout()
    {
        QFETCH(QString, program);
        QFETCH(QString, help);
        testing::ServiceRecorder recorder;
        auto window = makeCalculator(program);
        // Help is triggered first although it comes second in the menu; the expected list below
        // follows the order of the calls.
        child<QAction>(window.get(), "пункт_меню_Помощь")->trigger();
        child<QAction>(window.get(), "пункт_меню_О_программе")->trigger();
        QCOMPARE(recorder.messages, QStringList({help, "Программа создана Ломтарским"}));
    }

    void partingMessageOnceAfterWindowIsGone_data() { programs_data(); }
    void partingMessageOnceAfterWindowIsGone()
    {
        QFETCH(QString, program);
        testing::ServiceRecorder recorder;
        auto window = makeCalculator(program);
        // The zero timer fires once runForm's event loop is running, so the window closes from
        // inside the loop as it would for a user.
        QTimer::singleShot(0, window.get(), [&] { window->close(); });
        QCOMPARE(common::runForm(*window), 0);
        QCOMPARE(recorder.messages, QStringList({"А теперь считайте в уме!"}));
        // The one recorded flag is false: the window was already hidden when the message came.
        QCOMPARE(recorder.windowVisibleAtMessage, QList<bool>({false}));
    }

    // The session ending (SIGTERM), nobody may be there to read a parting message.
    void noPartingMessageWhenTheSessionEnds_data() { programs_data(); }
    void noPartingMessageWhenTheSessionEnds()
    {
        QFETCH(QString, program);
        testing::ServiceRecorder recorder;
        auto window = makeCalculator(program);
        // Unhandled, SIGTERM would kill the test process; that runForm returns 0 shows that the
        // signal became an ordinary end of the form.
        QTimer::singleShot(0, window.get(), [] { ::raise(SIGTERM); });
        QCOMPARE(common::runForm(*window), 0);
        QVERIFY(!window->isVisible());
        QCOMPARE(recorder.messages, QStringList());
    }
};

QTEST_MAIN(CalculatorTests)
#include "tst_calculators.moc"

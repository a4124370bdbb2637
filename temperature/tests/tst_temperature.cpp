/*
 * Drives the temperature window by keys and mouse and compares the two readouts with expected
 * texts. Helpers move the scroll bar, find the parts of it to click and work out Fahrenheit in
 * integers, a check that shares no arithmetic with the conversion. One test skips the window and
 * runs conversion and formatting over the whole range. Tests that change the default locale rely
 * on cleanup to put the Russian one back, since others expect a decimal comma.
 */
#include "numbers.h"
#include "temperature.h"
#include "temperature_window.h"
#include "testsupport.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

using testing::child;

namespace {

QStringList readouts(const QWidget &window)
{
    return {child<QLabel>(&window, "lblЦельсий")->text(), child<QLabel>(&window, "lblФаренгейт")->text()};
}

// Moves the scroll bar to a value with the keys a user would press: page steps while far away
// (Page Down to the right, Page Up to the left), then the arrow keys. A bar already there is moved off and
// back, so that it changes.
void moveWithKeys(QScrollBar *bar, int target)
{
    // The readouts are written only on a change, so a target of 0, where the bar starts, would
    // leave them empty.
    if (bar->value() == target) {
        QTest::keyClick(bar, Qt::Key_Right);
        QTest::keyClick(bar, Qt::Key_Left);
    }
    while (bar->value() != target) {
        const int distance = target - bar->value();
        // A page is taken only when at least a page remains, so it cannot overshoot: from 0 to -18
        // takes one page of 10 and then eight arrow presses.
        if (std::abs(distance) >= bar->pageStep())
            QTest::keyClick(bar, distance > 0 ? Qt::Key_PageDown : Qt::Key_PageUp);
        else
            QTest::keyClick(bar, distance > 0 ? Qt::Key_Right : Qt::Key_Left);
    }
}

// The centre of one part of a horizontal scroll bar (arrow, track beside the thumb) as its
// style lays it out.
QPoint centreOf(QScrollBar *bar, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    // initFrom fills in only the general widget state; the range, position and steps that decide
    // where the thumb lies must be copied by hand.
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = Qt::Horizontal;
    option.state |= QStyle::State_Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar).center();
}

// The Fahrenheit text worked out in whole tenths, without floating point: f = (18 t + 320) / 10.
QString exactFahrenheit(int celsius)
{
    // For -18 this is -324 + 320 = -4 tenths. The sign is written apart because -4 / 10 is 0 in
    // integers, which would lose the minus of "-0.4".
    const int tenths = 18 * celsius + 320;
    return QStringLiteral("%1%2.%3")
        .arg(tenths < 0 ? "-" : "")
        .arg(std::abs(tenths) / 10)
        .arg(std::abs(tenths) % 10);
}

} // namespace

class TemperatureTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testing::setUpApplication(QStringLiteral("температура")); }
    // Runs after every data row as well as every plain test, so a locale set by one cannot reach
    // the next.
    void cleanup() { QLocale::setDefault(QLocale(QStringLiteral("ru_RU"))); }

    void readoutsForCelsius_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("celsius");
        QTest::addColumn<QString>("fahrenheit");
        struct Case {
            int celsius;
            const char *fahrenheit;
        };
        // Holds both ends of the range, the point where the scales meet (-40) and, at -18, a
        // result between -1 and 0 whose minus sign is easily lost.
        const Case cases[] = {{-200, "-328.0"}, {-40, "-40.0"}, {-18, "-0.4"}, {0, "32.0"},
                              {1, "33.8"},      {37, "98.6"},   {500, "932.0"}};
        for (const QString locale : {"ru_RU", "C"}) {
            // Expected texts are written with a point and adapted, so each row checks the
            // separator of its own locale.
            const QString separator = QLocale(locale).decimalPoint();
            for (const Case &c : cases)
                QTest::addRow("%s: %d", qPrintable(locale), c.celsius)
                    << locale << c.celsius << QString::fromLatin1(c.fahrenheit).replace(u'.', separator);
        }
    }
    void readoutsForCelsius()
    {
        QFETCH(QString, locale);
        QFETCH(int, celsius);
        QFETCH(QString, fahrenheit);
        QLocale::setDefault(QLocale(locale));
        temperature::TemperatureWindow window;
        auto *bar = child<QScrollBar>(&window, "hsbТемпература");
        moveWithKeys(bar, celsius);
        QCOMPARE(bar->value(), celsius);
        QCOMPARE(readouts(window), QStringList({QString::number(celsius), fahrenheit}));
    }

    void everyCelsiusValueGivesItsExactTenth()
    {
        QLocale::setDefault(QLocale::c());
        // Covers all 701 positions of the bar, because 1.8 has no exact double and a few samples
        // could miss a wrong tenth.
        for (int celsius = -200; celsius <= 500; ++celsius)
            QCOMPARE(common::formatOneDecimal(temperature::toFahrenheit(celsius)), exactFahrenheit(celsius));
    }

    void readoutsEmptyUntilFirstChange()
    {
        temperature::TemperatureWindow window;
        QVERIFY(testing::startAndActivate(window));
        QCOMPARE(child<QScrollBar>(&window, "hsbТемпература")->value(), 0);
        QCOMPARE(readouts(window), QStringList({"", ""}));
    }

    void readoutsFollowTheKeyboard()
    {
        temperature::TemperatureWindow window;
        QVERIFY(testing::startAndActivate(window));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto *bar = child<QScrollBar>(&window, "hsbТемпература");
        QCOMPARE(QApplication::focusWidget(), bar);

        // Each step goes on from the value the one before it left. A page is 10, so -1 goes to 9,
        // and Left at -200 or Right at 500 changes nothing.
        const std::pair<Qt::Key, QStringList> steps[] = {
            {Qt::Key_Right, {"1", "33,8"}},     {Qt::Key_Right, {"2", "35,6"}},
            {Qt::Key_Left, {"1", "33,8"}},      {Qt::Key_Left, {"0", "32,0"}},
            {Qt::Key_Left, {"-1", "30,2"}},     {Qt::Key_PageDown, {"9", "48,2"}},
            {Qt::Key_PageUp, {"-1", "30,2"}},   {Qt::Key_PageUp, {"-11", "12,2"}},
            {Qt::Key_Home, {"-200", "-328,0"}}, {Qt::Key_Left, {"-200", "-328,0"}},
            {Qt::Key_End, {"500", "932,0"}},    {Qt::Key_Right, {"500", "932,0"}},
        };
        for (const auto &[key, shown] : steps) {
            QTest::keyClick(bar, key);
            QCOMPARE(readouts(window), shown);
        }
    }

    void readoutsFollowTheMouse()
    {
        temperature::TemperatureWindow window;
        QVERIFY(testing::startAndActivate(window));
        auto *bar = child<QScrollBar>(&window, "hsbТемпература");

        const std::pair<QStyle::SubControl, QStringList> clicks[] = {
            {QStyle::SC_ScrollBarAddLine, {"1", "33,8"}},  {QStyle::SC_ScrollBarSubLine, {"0", "32,0"}},
            {QStyle::SC_ScrollBarSubLine, {"-1", "30,2"}}, {QStyle::SC_ScrollBarAddPage, {"9", "48,2"}},
            {QStyle::SC_ScrollBarSubPage, {"-1", "30,2"}},
        };
        for (const auto &[part, shown] : clicks) {
            // The centre is worked out anew for each click, because the thumb moves and the track
            // parts beside it change size.
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, centreOf(bar, part));
            QCOMPARE(readouts(window), shown);
        }
    }

    void exitEndsAtOnce()
    {
        testing::ServiceRecorder recorder;
        temperature::TemperatureWindow window;
        QTest::mouseClick(child<QPushButton>(&window, "cmdВыход"), Qt::LeftButton);
        // The recorder counts the request to end, and the test run itself goes on.
        QCOMPARE(recorder.endRequests, 1);
    }

    void layoutAndFocus()
    {
        temperature::TemperatureWindow window;
        QVERIFY(testing::startAndActivate(window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Преобразование температур"));
        QCOMPARE(window.clientArea()->size(), QSize(312, 209));
        QCOMPARE(window.backColor(), QApplication::palette().color(QPalette::Highlight));
        QCOMPARE(QApplication::focusWidget(), child<QPushButton>(&window, "cmdВыход"));
        auto *bar = child<QScrollBar>(&window, "hsbТемпература");
        QCOMPARE(bar->orientation(), Qt::Horizontal);
        QCOMPARE(std::pair(bar->minimum(), bar->maximum()), std::pair(-200, 500));
        // Stored units at 15 to a pixel: 2040 / 15 = 136, 5400 / 15 = 360, 5535 / 15 = 369 and 855
        // / 15 = 57.
        QCOMPARE(bar->geometry(), QRect(136, 360, 369, 57));
        QCOMPARE(child<QLabel>(&window, "Label3")->text(), QStringLiteral("по Цельсию"));
        QCOMPARE(child<QLabel>(&window, "Label4")->text(), QStringLiteral("по Фаренгейту"));
        QVERIFY(child<QLabel>(&window, "lblЦельсий")->frameShape() != QFrame::NoFrame);
        QCOMPARE(child<QLabel>(&window, "lblФаренгейт")->palette().color(QPalette::Window),
                 QColor(Qt::yellow));
    }
};

// Supplies main; the moc output is included after it because the Q_OBJECT class is defined in a
// source file, not a header.
QTEST_MAIN(TemperatureTests)
#include "tst_temperature.moc"

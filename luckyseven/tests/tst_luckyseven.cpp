/*
 * Checks the digit arithmetic and the caption test directly, then drives the real window through
 * its buttons with scripted random values. ScriptedRandom swaps the random source in the shared
 * services for the length of one test, so a click leads to known digits. It looks up Image1 in the
 * window, so it is created after the window and, being a later local, is destroyed before it.
 * Outcomes are read from label texts, the picture's hidden flag and, in one test, from grabbed
 * pixels.
 */
#include "digits.h"
#include "luckyseven_window.h"
#include "testsupport.h"

#include <QLabel>
#include <QPushButton>

#include <cmath>
#include <limits>

using testing::child;

namespace {

// This is 1 - 2^-24. Ten times it rounds in single precision to about 9.999999, not to 10, so its
// digit is 9 even before the clamp.
const float largestBelowOne = std::nextafter(1.0f, 0.0f);

// Feeds the window's random draws from a list, one value per draw, and records how many were
// taken and whether Image1 was hidden at each; restores the system source afterwards.
class ScriptedRandom {
public:
    ScriptedRandom(const QWidget &window, QList<float> values) : saved_(common::services().random)
    {
        auto *picture = child<QWidget>(&window, "Image1");
        // The callback keeps a pointer to this object and to Image1, so both must live for as long
        // as it is installed.
        common::services().random = [this, picture, values = std::move(values)] {
            hiddenAtDraw.append(picture->isHidden());
            // Draws past the end of the list give 0.5, which is digit 5 and never a win, and they
            // are still counted, so a surplus draw shows up in the count.
            return values.value(draws++, 0.5f);
        };
    }
    ~ScriptedRandom() { common::services().random = saved_; }
    // A copy would put the saved source back at its own destruction, while the callback still
    // pointed at the first object.
    ScriptedRandom(const ScriptedRandom &) = delete;
    ScriptedRandom &operator=(const ScriptedRandom &) = delete;

    qsizetype draws = 0;
    QList<bool> hiddenAtDraw;

private:
    std::function<float()> saved_;
};

QStringList digitCaptions(const QWidget &window)
{
    return {child<QLabel>(&window, "Label1")->text(), child<QLabel>(&window, "Label2")->text(),
            child<QLabel>(&window, "Label3")->text()};
}

void spin(QWidget &window) { QTest::mouseClick(child<QPushButton>(&window, "Command1"), Qt::LeftButton); }

// isHidden() reflects the control's own state, so this works in tests that never show the window,
// where isVisible() would be false for every control.
bool pictureShown(const QWidget &window) { return !child<QWidget>(&window, "Image1")->isHidden(); }

// How many pixels of the window's picture area are a strong red, as the lucky seven is drawn.
int redPixelsInPictureArea(luckyseven::LuckySevenWindow &window)
{
    const QRect area = child<QWidget>(&window, "Image1")->geometry();
    const QImage shown = window.clientArea()->grab(area).toImage();
    int red = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            // Adds 1 for a match. The form's light green (128, 255, 128) fails all three
            // conditions, so bare form counts as 0.
            red += c.red() > 150 && c.green() < 90 && c.blue() < 90;
        }
    return red;
}

// How many pixels of the picture area differ from the form's own colour.
int pixelsOtherThanTheForm(luckyseven::LuckySevenWindow &window)
{
    const QRect area = child<QWidget>(&window, "Image1")->geometry();
    const QImage shown = window.clientArea()->grab(area).toImage();
    // An exact comparison, so a single pixel drawn by anything else in the area is counted.
    const QRgb form = window.backColor().rgb();
    int other = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            other += shown.pixel(x, y) != form;
    return other;
}

} // namespace

// Each window test builds its own window, so a picture loaded by a win in one test cannot affect
// the start state in another.
class LuckySevenTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testing::setUpApplication(QStringLiteral("Вращать")); }

    void digitFromRandom_data()
    {
        QTest::addColumn<float>("random");
        QTest::addColumn<float>("digit");
        QTest::newRow("zero") << 0.0f << 0.0f;
        // The product is just under 1 and still representable below it, so the floor is 0.
        QTest::newRow("just below 0.1") << std::nextafter(0.1f, 0.0f) << 0.0f;
        QTest::newRow("0.1") << 0.1f << 1.0f;
        QTest::newRow("just below 0.7") << 0.6999f << 6.0f;
        // The single nearest 0.7 is about 0.69999999, but ten times it rounds to exactly 7 in
        // single precision. In double precision the product would stay below 7 and the digit would
        // be 6.
        QTest::newRow("0.7") << 0.7f << 7.0f;
        QTest::newRow("0.79") << 0.79f << 7.0f;
        QTest::newRow("0.95") << 0.95f << 9.0f;
        QTest::newRow("largest below 1") << largestBelowOne << 9.0f;
        // The product is 10, which the clamp brings down to 9.
        QTest::newRow("faulty source: 1") << 1.0f << 9.0f;
        // The product is -0.5, whose floor is -1; the clamp raises it to 0.
        QTest::newRow("faulty source: below 0") << -0.05f << 0.0f;
    }
    void digitFromRandom()
    {
        QFETCH(float, random);
        QFETCH(float, digit);
        QCOMPARE(luckyseven::digitFrom(random), digit);
    }

    // The system source gives multiples of 2^-24; every one of them must give a digit, in order.
    void everySystemRandomValueGivesADigit()
    {
        constexpr quint32 steps = 1u << 24;
        float previous = 0;
        for (quint32 i = 0; i < steps; ++i) {
            // Both conversions and the division are exact: a single holds every integer up to
            // 2^24, and dividing by a power of two changes only the exponent.
            const float digit = luckyseven::digitFrom(float(i) / float(steps));
            // As previous starts at 0, the first condition also rejects a negative digit.
            if (digit < previous || digit > 9 || digit != std::floor(digit))
                QFAIL(qPrintable(QStringLiteral("%1 / 2^24 gives %2").arg(i).arg(digit)));
            previous = digit;
        }
        // The checks in the loop would also pass if the digit stayed at 0, so the end of the range
        // is checked too.
        QCOMPARE(previous, 9.0f);
    }

    void sevenIsReadBack_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("seven");
        QTest::newRow("7") << "7" << true;
        QTest::newRow("1") << "1" << false;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("9") << "9" << false;
    }
    void sevenIsReadBack()
    {
        QFETCH(QString, caption);
        QFETCH(bool, seven);
        QCOMPARE(luckyseven::isSeven(caption), seven);
    }

    void startState()
    {
        luckyseven::LuckySevenWindow window;
        ScriptedRandom random(window, {});
        QVERIFY(testing::startAndActivate(window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Form1"));
        // The stored 4680 by 3135 units divided by 15.
        QCOMPARE(window.clientArea()->size(), QSize(312, 209));
        QCOMPARE(digitCaptions(window), QStringList({"1", "2", "3"}));
        // The control is not hidden at the start; it shows nothing only because it has no picture
        // yet.
        QVERIFY(pictureShown(window));
        QVERIFY(child<common::Image>(&window, "Image1")->picture().isNull());
        QCOMPARE(child<QLabel>(&window, "Label4")->text(), QStringLiteral("Счастливая семёрка"));
        QCOMPARE(child<QPushButton>(&window, "Command2")->text(), QStringLiteral("Конец"));
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Command1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Command2"));
        // The two buttons are the only tab stops, so a second Tab wraps round to the first.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Command1"));
        QCOMPARE(random.draws, 0);
    }

    void spinDrawsThreeDigits_data()
    {
        QTest::addColumn<QList<float>>("randoms");
        QTest::addColumn<QStringList>("digits");
        QTest::addColumn<bool>("shown");
        QTest::newRow("no seven") << QList<float>{0.1f, 0.25f, 0.99f} << QStringList{"1", "2", "9"} << false;
        QTest::newRow("seven in Label1")
            << QList<float>{0.7f, 0.0f, 0.5f} << QStringList{"7", "0", "5"} << true;
        QTest::newRow("seven in Label2")
            << QList<float>{0.3f, 0.75f, 0.6f} << QStringList{"3", "7", "6"} << true;
        // Ten times 0.7999 is 7.999: the digit is cut off, not rounded to 8.
        QTest::newRow("seven in Label3")
            << QList<float>{0.8f, 0.4f, 0.7999f} << QStringList{"8", "4", "7"} << true;
        QTest::newRow("two sevens") << QList<float>{0.71f, 0.2f, 0.78f} << QStringList{"7", "2", "7"} << true;
        QTest::newRow("three sevens") << QList<float>{0.7f, 0.7f, 0.7f} << QStringList{"7", "7", "7"} << true;
        QTest::newRow("just below 1") << QList<float>{largestBelowOne, largestBelowOne, largestBelowOne}
                                      << QStringList{"9", "9", "9"} << false;
        QTest::newRow("zeros") << QList<float>{0.0f, 0.0f, 0.0f} << QStringList{"0", "0", "0"} << false;
    }
    void spinDrawsThreeDigits()
    {
        QFETCH(QList<float>, randoms);
        QFETCH(QStringList, digits);
        QFETCH(bool, shown);
        luckyseven::LuckySevenWindow window;
        ScriptedRandom random(window, randoms);
        spin(window);
        QCOMPARE(digitCaptions(window), digits);
        QCOMPARE(pictureShown(window), shown);
        QCOMPARE(random.draws, 3);
        // The picture is hidden before the first draw and stays so through the third, whatever the
        // outcome.
        QCOMPARE(random.hiddenAtDraw, QList<bool>({true, true, true}));
    }

    void eachSpinDecidesAfresh()
    {
        luckyseven::LuckySevenWindow window;
        // Four spins of three draws: 7 1 1 wins, 1 2 3 loses, 9 9 7 wins and 0 0 0 loses. The
        // third spin shows the picture again after a loss has hidden it.
        ScriptedRandom random(window,
                              {0.7f, 0.1f, 0.1f, 0.1f, 0.2f, 0.3f, 0.9f, 0.9f, 0.75f, 0.0f, 0.0f, 0.0f});
        spin(window);
        QVERIFY(pictureShown(window));
        spin(window);
        QCOMPARE(digitCaptions(window), QStringList({"1", "2", "3"}));
        QVERIFY(!pictureShown(window));
        spin(window);
        QVERIFY(pictureShown(window));
        spin(window);
        QVERIFY(!pictureShown(window));
        QCOMPARE(random.draws, 12);
    }

    void winIsSeenOnScreen()
    {
        luckyseven::LuckySevenWindow window;
        ScriptedRandom random(window, {0.7f, 0.1f, 0.1f, 0.1f, 0.2f, 0.3f});
        QVERIFY(testing::startAndActivate(window));
        // The picture ends at 777 by 401 pixels, so this size brings all of it into view.
        window.resize(790, 480); // the picture area lies beyond the stored client area
        // Image1 is shown here but empty, so only the form's colour may appear.
        QCOMPARE(pixelsOtherThanTheForm(window), 0);
        spin(window);
        QVERIFY(redPixelsInPictureArea(window) > 2000);
        spin(window);
        QCOMPARE(redPixelsInPictureArea(window), 0);
        QCOMPARE(pixelsOtherThanTheForm(window), 0);
    }

    void spaceOnFocusedButtonSpins()
    {
        luckyseven::LuckySevenWindow window;
        ScriptedRandom random(window, {0.2f, 0.4f, 0.6f});
        QVERIFY(testing::startAndActivate(window));
        // The key goes to whichever control has the focus, so this also depends on the spin button
        // having it at the start.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(digitCaptions(window), QStringList({"2", "4", "6"}));
    }

    void endButtonEndsTheProgram()
    {
        // Created before ScriptedRandom, which therefore puts back the random source it found
        // before the recorder is destroyed.
        testing::ServiceRecorder recorder;
        luckyseven::LuckySevenWindow window;
        ScriptedRandom random(window, {});
        QTest::mouseClick(child<QPushButton>(&window, "Command2"), Qt::LeftButton);
        QCOMPARE(recorder.endRequests, 1);
        QCOMPARE(random.draws, 0);
        QCOMPARE(digitCaptions(window), QStringList({"1", "2", "3"}));
    }
};

// The class is declared in a .cpp file, so its generated meta-object code has to be included here
// as well.
QTEST_MAIN(LuckySevenTests)
#include "tst_luckyseven.moc"

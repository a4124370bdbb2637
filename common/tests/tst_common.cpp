/*
 * Checks the shared library of the suite from the outside: number parsing and display, arithmetic
 * faults, colours and fonts, packed text lines, the wrapped controls, and the life of a form from
 * load to terminate. Table-driven tests pair a _data slot, which fills rows, with a slot of the
 * same name that fetches one row and compares. Widget tests build a small form, bring it up with
 * testing::startAndActivate or common::runForm, send keys, clicks or signals, and read back
 * control state, signal spies, recorded accessibility events or the form's own event list. The
 * default locale is shared by the tests and is put back after each one.
 */
#include "announcement.h"
#include "form.h"
#include "numbers.h"
#include "packed_lines.h"
#include "program.h"
#include "services.h"
#include "session_end.h"
#include "testsupport.h"

#include <QAccessible>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <limits>

#include <sys/wait.h>
#include <unistd.h>

using testing::child;

namespace {

// The offscreen platform's window frame: 2 px on every side.
constexpr QPoint frameOffset{2, 2};

// A small form with every kind of focusable control, for focus and life-cycle checks.
class SampleForm : public common::Form {
public:
    // Positions are in twips, 15 to the pixel: the client area of 6000 x 4500 comes out as 400 x
    // 300 px, which formOpensWithStoredLayoutAndFocus checks.
    SampleForm() : Form({.name = "Sample", .caption = "Sample", .client = {600, 600, 6000, 4500}})
    {
        // In pixels 120/15 = 8, 1200/15 = 80 and 300/15 = 20, so the label lies at (8, 8) with a
        // size of 80 x 20. The layout test expects exactly that, so a change here must be made
        // there too.
        label("Label1", "Имя", {120, 120, 1200, 300});
        box = textBox("Text1", "", {1440, 120, 2400, 300});
        list = listBox("List1", {120, 600, 2400, 1800});
        go = button("Command1", "Go", {3000, 600, 1200, 400});
        // The focus tests lean on this order: the box has the focus when the form opens, Tab goes
        // on to the list and then the button, and Tab from the button wraps round to the box.
        setTabOrder({box, list, go});
    }
    // The returned value decides whether the window may close: with allowClose false the window
    // stays and onTerminate is not reached.
    bool onUnload() override
    {
        // Visibility is logged with the name because the order alone would not show whether the
        // window was still up when the hook ran.
        events << QStringLiteral("unload visible=%1").arg(isVisible());
        return allowClose;
    }
    void onTerminate() override { events << QStringLiteral("terminate visible=%1").arg(isVisible()); }
    void onLoad() override { events << QStringLiteral("load visible=%1").arg(isVisible()); }

    common::TextBox *box;
    common::ListBox *list;
    QPushButton *go;
    // The hooks append here in the order they run, and the life-cycle tests compare the whole
    // list, so a hook that runs twice or at the wrong time shows as a difference.
    QStringList events;
    // Set to false before closing to play a form that refuses to unload.
    bool allowClose = true;
};

// A form with a menu bar, for the keys that reach it.
class MenuForm : public common::Form {
public:
    // The box gives the keyboard a place outside the menu bar, so a test can tell which of the two
    // holds the focus.
    MenuForm() : Form({.name = "Menus", .caption = "Menus", .client = {600, 600, 6000, 4500}})
    {
        box = textBox("Text1", "", {120, 120, 2400, 300});
        // The item does nothing when chosen; it is there so that the menu bar has a menu to
        // activate.
        menuItem(menu("mnuFile", "Файл"), "mnuExit", "Выход", [] {});
        setTabOrder({box});
    }
    common::TextBox *box;
};

// A function and not a constant, because the primary screen can be asked for only once the
// application object exists, which is later than static initialisation.
int screenWidth() { return QGuiApplication::primaryScreen()->geometry().width(); }

} // namespace

// Qt Test runs the private slots as tests in the order they are declared. A slot ending in _data
// runs first and fills the table, and the slot it is named after then runs once for each row.
class CommonTests : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first test.
    void initTestCase() { testing::setUpApplication(QStringLiteral("Проба")); }
    // Runs after every test function and every data row, also after a failed one, so a test that
    // switches the default locale to C or en_US does not change what later tests see.
    void cleanup() { QLocale::setDefault(QLocale(QStringLiteral("ru_RU"))); }

    // The style a program sets: none where the user chose one (Qt has applied it), the one Qt
    // took from the platform theme, Fusion where nothing chooses.
    void styleToSet_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("styleOverride");
        QTest::addColumn<QString>("desktopStyle");
        // An empty string stands for "no style set", since the tested function returns an optional
        // and a table column holds plain strings.
        QTest::addColumn<QString>("expected"); // empty: none set
        const QStringList plain{"часы"};
        QTest::newRow("nothing chooses") << plain << ""
                                         << ""
                                         << "Fusion";
        QTest::newRow("plain X server") << plain << ""
                                        << "fusion"
                                        << "fusion";
        QTest::newRow("qt6ct") << plain << ""
                               << "qt6ct-style"
                               << "qt6ct-style";
        QTest::newRow("a desktop's theme") << plain << ""
                                           << "windows"
                                           << "windows";
        // The user's choice is on the command line, so nothing is to be set even though the
        // desktop names a style as well.
        QTest::newRow("-style NAME") << QStringList{"часы", "-style", "Windows"} << ""
                                     << "windows"
                                     << "";
        QTest::newRow("--style=NAME") << QStringList{"часы", "--style=Windows"} << ""
                                      << "fusion"
                                      << "";
        QTest::newRow("QT_STYLE_OVERRIDE") << plain << "Windows"
                                           << "windows"
                                           << "";
        // The option has to match as a whole word: "-styles" merely begins like "-style", so it
        // counts as an ordinary argument and Fusion is still chosen.
        QTest::newRow("a file named like the option") << QStringList{"часы", "-styles"} << ""
                                                      << ""
                                                      << "Fusion";
    }
    void styleToSet()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, styleOverride);
        QFETCH(QString, desktopStyle);
        QFETCH(QString, expected);
        // A missing value becomes a null string, which compares equal to the empty one in the
        // table.
        QCOMPARE(common::styleToSet(arguments, styleOverride, desktopStyle).value_or(QString()), expected);
    }

    // The rows trace what counts as a leading number: blanks, at most one sign, digits with one
    // decimal separator, then an exponent if digits follow it. Reading stops at the first
    // character that does not fit, and text without a number gives 0 rather than a failure.
    void parsesLeadingNumber_data()
    {
        // clang-format off
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        const QString ru = QStringLiteral("ru_RU"), c = QStringLiteral("C");
        QTest::newRow("empty") << ru << "" << 0.0;
        QTest::newRow("blanks only") << ru << " \t " << 0.0;
        QTest::newRow("integer") << ru << "42" << 42.0;
        QTest::newRow("leading blanks") << ru << "  \t7" << 7.0;
        QTest::newRow("plus sign") << ru << "+3" << 3.0;
        QTest::newRow("minus sign") << ru << "-3.5" << -3.5;
        // The point is taken under either locale, while the comma is taken only where the locale
        // uses it: "2,5" gives 2.5 under ru_RU but stops after the 2 under C.
        QTest::newRow("point under ru") << ru << "2.5" << 2.5;
        QTest::newRow("comma under ru") << ru << "2,5" << 2.5;
        QTest::newRow("comma under C stops") << c << "2,5" << 2.0;
        QTest::newRow("point under C") << c << "2.5" << 2.5;
        QTest::newRow("bare fraction") << ru << ".5" << 0.5;
        QTest::newRow("trailing point") << ru << "5." << 5.0;
        QTest::newRow("trailing point, exponent") << ru << "5.e3" << 5000.0;
        QTest::newRow("trailing comma, exponent") << ru << "5,e3" << 5000.0;
        QTest::newRow("exponent") << ru << "1.5e3" << 1500.0;
        QTest::newRow("exponent capital, signed") << ru << "2E-2" << 0.02;
        // An "e" with no digits after it is not part of the number, so "3e" and "3e+x" both read
        // as 3 and not as an error.
        QTest::newRow("exponent without digits") << ru << "3e" << 3.0;
        QTest::newRow("exponent sign without digits") << ru << "3e+x" << 3.0;
        QTest::newRow("junk after number") << ru << "12abc" << 12.0;
        QTest::newRow("second number ignored") << ru << "1 2" << 1.0;
        QTest::newRow("no number") << ru << "abc" << 0.0;
        QTest::newRow("sign alone") << ru << "-" << 0.0;
        QTest::newRow("point alone") << ru << "." << 0.0;
        QTest::newRow("two signs") << ru << "--5" << 0.0;
        // Words that C's own conversion functions would accept as infinity or not-a-number count
        // as plain text here, and hexadecimal stops at the "x" after its zero.
        QTest::newRow("inf is no number") << ru << "inf" << 0.0;
        QTest::newRow("nan is no number") << ru << "nan" << 0.0;
        QTest::newRow("hex reads its zero") << ru << "0x1A" << 0.0;
        // Too small for a double is not a fault: the value falls to 0, unlike too large, which
        // reportsParseOverflow covers.
        QTest::newRow("underflow is zero") << ru << "1e-400" << 0.0;
        QTest::newRow("largest double") << ru << "1.7976931348623157e308" << std::numeric_limits<double>::max();
        QTest::newRow("many leading zeros") << ru << "0000000000000000000000000012" << 12.0;
        // The digits alone make 1e2000, far past the largest double, yet with the exponent the
        // value is 1e-500 and so reads as 0. A parser that works out the mantissa first and scales
        // it later would report an overflow.
        QTest::newRow("long mantissa, exponent past a thousand") << ru << "1" + QString(2000, u'0') + "e-2500" << 0.0;
        // clang-format on
    }
    void parsesLeadingNumber()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(double, expected);
        // The parser is given no locale, so the row's one has to be the default before the call;
        // cleanup restores it.
        QLocale::setDefault(QLocale(locale));
        const std::optional<double> parsed = common::parseLeadingNumber(text);
        // QVERIFY leaves the function on failure, so the optional is not dereferenced when empty.
        QVERIFY(parsed.has_value());
        QCOMPARE(*parsed, expected);
    }

    // Each of these is a well-formed number beyond the range of a double, and the parser answers
    // with an empty optional instead of infinity.
    void reportsParseOverflow_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("exponent") << "1e309";
        QTest::newRow("negative") << "-2e400";
        QTest::newRow("many digits") << QString(400, u'9');
        // The exponent itself does not fit in 32 bits, so it must not wrap round to a small one
        // while it is being read.
        QTest::newRow("huge exponent") << "1e99999999999999";
        // The largest double is about 1.7976931348623157E+308. Shown with 15 digits it is rounded
        // up to a value above that, so this one shown number cannot be read back.
        QTest::newRow("the largest double as shown, rounded up") << "1,79769313486232E+308";
        // The mirror of the long mantissa above: 2000 zeros after the point and then a 1 make
        // 1e-2001, and with the exponent the value is 1e499. A mantissa rounded to 0 too early
        // would hide the overflow.
        QTest::newRow("tiny mantissa, exponent past a thousand") << "0." + QString(2000, u'0') + "1e2500";
    }
    void reportsParseOverflow()
    {
        QFETCH(QString, text);
        QVERIFY(!common::parseLeadingNumber(text).has_value());
    }

    void showsNumbers_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        const QString ru = QStringLiteral("ru_RU"), c = QStringLiteral("C");
        QTest::newRow("zero") << ru << 0.0 << "0";
        // The sign of a negative zero is dropped; a plain conversion would show "-0".
        QTest::newRow("negative zero") << ru << -0.0 << "0";
        QTest::newRow("integer") << ru << 6.0 << "6";
        QTest::newRow("ru separator") << ru << 2.5 << "2,5";
        QTest::newRow("C separator") << c << 2.5 << "2.5";
        QTest::newRow("negative") << ru << -0.4 << "-0,4";
        // The sum is 0.30000000000000004 as a double, and 15 significant digits round the tail
        // away.
        QTest::newRow("15 digits") << ru << 0.1 + 0.2 << "0,3";
        QTest::newRow("third") << c << 1.0 / 3 << "0.333333333333333";
        // The two rows mark the upper limit of plain notation: fifteen digits are still written
        // out, while 1E15, which needs sixteen, switches to an exponent.
        QTest::newRow("below 1E15 plain") << c << 999999999999999.0 << "999999999999999";
        QTest::newRow("1E15 exponent") << c << 1e15 << "1E+15";
        // The lower limit: 0.0001 stays plain, and the millionths in the next row take an
        // exponent, padded to two digits.
        QTest::newRow("1E-4 plain") << c << 0.0001 << "0.0001";
        QTest::newRow("small exponent") << c << 2.65358979335273e-06 << "2.65358979335273E-06";
        QTest::newRow("three-digit exponent") << ru << 1.5e300 << "1,5E+300";
        QTest::newRow("largest") << c << std::numeric_limits<double>::max() << "1.79769313486232E+308";
    }
    void showsNumbers()
    {
        QFETCH(QString, locale);
        QFETCH(double, value);
        QFETCH(QString, expected);
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(common::numberText(value), expected);
    }

    void shownNumbersParseBack_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("ru") << "ru_RU";
        QTest::newRow("C") << "C";
    }
    void shownNumbersParseBack()
    {
        QFETCH(QString, locale);
        QLocale::setDefault(QLocale(locale));
        // The values cover a negative, both exponent forms and fractions that a double cannot hold
        // exactly.
        for (double value : {2.5, -1234.125, 1e-7, 6.02e23, 0.1, 1.0 / 3}) {
            // What comes back is the shown value and not the original: 1/3 is shown as
            // 0.333333333333333, so the expected number is first rounded to 15 digits in the same
            // way.
            const double shown15Digits = QString::number(value, 'g', 15).toDouble();
            QCOMPARE(common::parseLeadingNumber(common::numberText(value)).value(), shown15Digits);
        }
    }

    // Single-precision values get seven significant digits, so 1/3 ends after seven threes and
    // does not show the noise a double conversion would add.
    void showsSinglesAndPattern()
    {
        QCOMPARE(common::singleText(7.0f), QStringLiteral("7"));
        QCOMPARE(common::singleText(1.0f / 3), QStringLiteral("0,3333333"));
        QCOMPARE(common::formatOneDecimal(-0.4), QStringLiteral("-0,4"));
        // The one decimal is kept even for a whole number, and the separator follows the default
        // locale, as the C case below shows.
        QCOMPARE(common::formatOneDecimal(932), QStringLiteral("932,0"));
        QLocale::setDefault(QLocale::c());
        QCOMPARE(common::formatOneDecimal(98.6), QStringLiteral("98.6"));
    }

    // Faults come back as values beside the result, so callers are expected to look at the fault
    // before they use the value.
    void detectsArithmeticFaults()
    {
        using common::MathFault;
        QCOMPARE(common::quotient(1, 0).fault, MathFault::DivisionByZero);
        // Zero over zero is reported as a division by zero, though IEEE arithmetic would give a
        // NaN and not an infinity.
        QCOMPARE(common::quotient(0, 0).fault, MathFault::DivisionByZero);
        // The divisor is not zero but the result would be 1e318, beyond a double, so this is an
        // overflow.
        QCOMPARE(common::quotient(1e308, 1e-10).fault, MathFault::Overflow);
        QCOMPARE(common::Outcome::of(1e308 * 10).fault, MathFault::Overflow);
        // A NaN is put under Overflow too: a result that is not finite does not pass as a valid
        // outcome.
        QCOMPARE(common::Outcome::of(std::nan("")).fault, MathFault::Overflow);
        QCOMPARE(common::squareRoot(-1).fault, MathFault::NegativeSquareRoot);
        // The quotient is about 1e-318, below the normal range of a double. That is no fault: the
        // outcome is valid, and its value may be tiny or zero, hence a range and not an exact
        // number.
        const common::Outcome tiny = common::quotient(1e-308, 1e10);
        QVERIFY(tiny);
        QVERIFY(tiny.value >= 0 && tiny.value < 1e-300);
        QCOMPARE(common::squareRoot(6.25).value, 2.5);
        QVERIFY(!common::faultMessage(MathFault::Overflow).isEmpty());
    }

    // One moment under two locales: ru_RU gives day first and a 24-hour clock with a padded hour,
    // en_US gives month first and a 12-hour clock without padding.
    void showsDateAndTime()
    {
        const QDateTime moment(QDate(2026, 12, 21), QTime(7, 52, 23));
        QCOMPARE(common::dateTimeText(moment), QStringLiteral("21.12.2026 07:52:23"));
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        QCOMPARE(common::dateTimeText(moment), testing::withDayHalfGap("12/21/2026 7:52:23 AM", QLocale()));
    }

    // The upper bound is the delicate one: a wider random value just below one can round to
    // exactly 1.0f when narrowed to float. Many draws make such a slip likelier to show, but
    // cannot rule it out.
    void drawsRandomBelowOne()
    {
        for (int i = 0; i < 10000; ++i) {
            const float r = common::uniformRandom();
            QVERIFY(r >= 0.0f && r < 1.0f);
        }
    }

    void resolvesColors()
    {
        const QPalette palette = QApplication::palette();
        // The number holds blue, green and red from the high byte to the low one, the reverse of
        // QColor's arguments: the low byte 0xC0 ends up as red.
        QCOMPARE(common::toQColor(0x00FFFFC0, palette), QColor(0xC0, 0xFF, 0xFF));
        QCOMPARE(common::toQColor(common::colors::red, palette), QColor(Qt::red));
        // System colours are looked up in the palette passed in, so they follow the theme, whereas
        // the workspace colour below is a fixed grey.
        QCOMPARE(common::toQColor(common::colors::tooltipBackground, palette),
                 palette.color(QPalette::ToolTipBase));
        QCOMPARE(common::toQColor(common::colors::highlight, palette), palette.color(QPalette::Highlight));
        QCOMPARE(common::toQColor(common::colors::applicationWorkspace, palette), QColor(0xAB, 0xAB, 0xAB));
    }

    void substitutesFontsWithCyrillic_data()
    {
        // clang-format off
        QTest::addColumn<QString>("face");
        QTest::addColumn<QString>("substitute");
        QTest::newRow("MS Sans Serif") << "MS Sans Serif" << "Liberation Sans";
        QTest::newRow("Arial") << "Arial" << "Liberation Sans";
        QTest::newRow("Times New Roman") << "Times New Roman" << "Liberation Serif";
        QTest::newRow("Segoe UI") << "Segoe UI" << "Open Sans";
        QTest::newRow("Comic Sans MS") << "Comic Sans MS" << "Comfortaa";
        // clang-format on
    }
    // Needs the substitute fonts installed on the machine that runs the tests.
    void substitutesFontsWithCyrillic()
    {
        QFETCH(QString, face);
        QFETCH(QString, substitute);
        const QFont font = common::Font{face, 13.5, true}.toQFont();
        QCOMPARE(font.pointSizeF(), 13.5);
        // QFont repeats the family it was asked for, while QFontInfo tells the one actually found,
        // so this catches a substitute that is missing.
        QCOMPARE(QFontInfo(font).family(), substitute);
        QVERIFY(QFontDatabase::writingSystems(substitute).contains(QFontDatabase::Cyrillic));
    }

    // The list box wrapper.

    void listSelectsThroughListIndex()
    {
        common::ListBox list;
        list.addItems({"a", "b", "c"});
        // The spy counts from here on, so the checks below see only what the setter raises.
        QSignalSpy clicks(&list, &common::ListBox::click);
        QCOMPARE(list.listIndex(), -1);
        QCOMPARE(list.text(), QString());

        // Setting the index from code raises click just as a user's choice does, and only when the
        // selected row changes to another existing one.
        list.setListIndex(1);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(list.listIndex(), 1);
        QCOMPARE(list.text(), QStringLiteral("b"));

        list.setListIndex(1); // the value it already has
        QCOMPARE(clicks.count(), 1);

        // An index outside the list clears the selection without a click and without an error; -5
        // is likewise read back as -1.
        list.setListIndex(7); // a position it lacks
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(list.listIndex(), -1);
        list.setListIndex(-5);
        QCOMPARE(list.listIndex(), -1);
        QCOMPARE(clicks.count(), 1);
    }

    // A click handler may read the list, so the new index must be in place before the signal goes
    // out.
    void listRaisesClickInsideSetter()
    {
        common::ListBox list;
        list.addItems({"a", "b"});
        // Neither a row nor the -1 of "nothing selected", so it is still here afterwards only if
        // the handler never ran.
        int seenInside = -2;
        connect(&list, &common::ListBox::click, &list, [&] { seenInside = list.listIndex(); });
        list.setListIndex(1);
        QCOMPARE(seenInside, 1);
    }

    void listAddsWithoutSelecting()
    {
        common::ListBox list;
        QSignalSpy clicks(&list, &common::ListBox::click);
        // A view may make the first row of an empty list current by itself; the wrapper must leave
        // it unselected.
        list.addItem(QStringLiteral("first")); // on an empty list
        list.addItem(QStringLiteral("second"));
        QCOMPARE(list.listIndex(), -1);
        QCOMPARE(list.listCount(), 2);
        list.setListIndex(0);
        list.addItem(QStringLiteral("third"));
        QCOMPARE(list.listIndex(), 0);
        // The one click is from setListIndex(0); adding rows raises none.
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(list.items(), QStringList({"first", "second", "third"}));
    }

    void listRemovesWithoutMovingSelection()
    {
        common::ListBox list;
        list.addItems({"a", "b", "c", "d"});
        QSignalSpy clicks(&list, &common::ListBox::click);
        list.setListIndex(1);
        // Removing the selected row leaves nothing selected: the selection does not slide to the
        // neighbour that takes its place.
        list.removeItem(1);
        QCOMPARE(list.listIndex(), -1);
        QCOMPARE(list.items(), QStringList({"a", "c", "d"}));
        // The view's current index has to go as well, or the keyboard would go on from a row the
        // user did not choose.
        QVERIFY(!list.currentIndex().isValid());

        list.setListIndex(2); // "d"
        list.removeItem(0);   // another row: the selection stays on its item
        QCOMPARE(list.text(), QStringLiteral("d"));
        // After the first removal "d" was row 2 of a, c, d; with "a" gone it is row 1, so the
        // index changes while the selected item does not, and no click is raised.
        QCOMPARE(list.listIndex(), 1);
        // A position past the end is ignored.
        list.removeItem(9);
        QCOMPARE(list.listCount(), 2);
        QCOMPARE(clicks.count(), 2);
    }

    // A list is stored in one charset for all its lines: Windows-1251 with one byte a character
    // where every line fits, UTF-8 as soon as one does not. The rows give the charset expected and
    // the exact bytes of the first line.
    void packedLinesKeepEveryText_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("inCp1251");
        QTest::addColumn<QByteArray>("firstLineBytes");
        // The two halves of the surrogate pair for the emoji used below, apart so that rows can
        // hold broken pairs.
        const QString high(QChar(0xD83D));
        const QString low(QChar(0xDE00));
        QTest::newRow("no lines") << QStringList() << true << QByteArray();
        QTest::newRow("empty lines") << QStringList{"", "", ""} << true << QByteArray();
        QTest::newRow("ASCII") << QStringList{"abc", "1"} << true << QByteArray("abc");
        QTest::newRow("Cyrillic") << QStringList{"Пётр", "Ёж", "№ €"} << true
                                  << QByteArray("\xCF\xB8\xF2\xF0");
        // The length is given because the bytes hold a NUL, at which a plain C string would end.
        QTest::newRow("NUL") << QStringList{QString(QChar(0)) + "a"} << true << QByteArray("\0a", 2);
        // Byte 0x98 has no character in Windows-1251, so the code point of the same number is kept
        // as that byte and must come back unchanged.
        QTest::newRow("U+0098") << QStringList{QString(QChar(0x98))} << true << QByteArray("\x98");
        // The second line forces UTF-8 after the first has already been seen to fit, so the first
        // line's bytes must be UTF-8 too.
        QTest::newRow("Cyrillic, then a character 1251 lacks")
            << QStringList{"Пётр", "日本", "Ёж"} << false << QByteArray("Пётр");
        QTest::newRow("pair") << QStringList{"😀", "€"} << false << QByteArray("😀");
        // A half without its partner is written as a three-byte sequence, which strict UTF-8
        // forbids; a standard converter would put a replacement character there and lose the text.
        // The literal is split since "\xBDa" would be read as one longer hex escape.
        QTest::newRow("lone high surrogate") << QStringList{high + "a", "b" + high} << false
                                             << QByteArray("\xED\xA0\xBD"
                                                           "a");
        QTest::newRow("lone low surrogate")
            << QStringList{low, low + high} << false << QByteArray("\xED\xB8\x80");
        // Low before high is no pair: the halves stay two sequences of three bytes in the order
        // they came.
        QTest::newRow("pair the wrong way round")
            << QStringList{low + high} << false << QByteArray("\xED\xB8\x80\xED\xA0\xBD");
        // The letter is the single byte 0xFF in Windows-1251, so 5000 letters take 5000 bytes; in
        // the next row, as UTF-8, they take 10000.
        QTest::newRow("long line") << QStringList{QString(5000, QChar(u'я')), "x"} << true
                                   << QByteArray(5000, '\xFF');
        QTest::newRow("long line, then a character 1251 lacks")
            << QStringList{QString(5000, QChar(u'я')), "ß"} << false << QString(5000, QChar(u'я')).toUtf8();
    }
    void packedLinesKeepEveryText()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, inCp1251);
        QFETCH(QByteArray, firstLineBytes);
        const common::PackedLines packed(lines);
        QCOMPARE(packed.size(), lines.size());
        QCOMPARE(packed.charset(),
                 inCp1251 ? common::PackedLines::Charset::Cp1251 : common::PackedLines::Charset::Utf8);
        QCOMPARE(packed.toStringList(), lines);
        for (qsizetype i = 0; i < lines.size(); ++i)
            QCOMPARE(packed.at(i), lines.at(i));
        if (!lines.isEmpty())
            QCOMPARE(packed.bytesAt(0).toByteArray(), firstLineBytes);
        // The limit counts UTF-16 units as QString::left does, not bytes or whole characters: with
        // 1 the emoji is cut to its high half, and 2000 cuts within the 5000-letter line.
        for (const qsizetype limit : {0, 1, 2, 3, 2000})
            for (qsizetype i = 0; i < lines.size(); ++i)
                QCOMPARE(packed.at(i, limit), lines.at(i).left(limit));
    }

    void packedLinesChangeLikeAList()
    {
        const QStringList lines = {"Иван", "", "😀 Пётр", "a"};
        // Each position is removed in turn: the first line, an empty one, the one line that needs
        // UTF-8, and the last.
        for (qsizetype position = 0; position < lines.size(); ++position) {
            common::PackedLines packed(lines);
            const common::PackedLines before = packed; // shares the buffers until one changes
            packed.removeAt(position);
            QStringList expected = lines;
            expected.removeAt(position);
            QCOMPARE(packed.toStringList(), expected);
            // The copy taken earlier must not notice the change; this fails if a shared buffer is
            // edited in place.
            QCOMPARE(before.toStringList(), lines);
            packed.append(u"Ёж");
            expected.append("Ёж");
            QCOMPARE(packed.toStringList(), expected);
        }
        common::PackedLines joined{"a", "Б"};
        joined.append(common::PackedLines{"", "в"});
        QCOMPARE(joined.toStringList(), QStringList({"a", "Б", "", "в"}));
        QCOMPARE(joined.at(3), QStringLiteral("в"));
        // An empty list takes over the other's lines on append and then equals it.
        common::PackedLines empty;
        empty.append(joined);
        QCOMPARE(empty, joined);
        // Lists of both forms joined either way round; equal lists compare equal in either form.
        common::PackedLines wide{"日"};
        // The receiving list is UTF-8 and the added one Windows-1251, so the bytes have to be
        // converted on the way; the next append goes the other way and converts the receiver.
        wide.append(joined);
        QCOMPARE(wide.toStringList(), QStringList({"日", "a", "Б", "", "в"}));
        joined.append(common::PackedLines{"ж", "日"});
        QCOMPARE(joined.toStringList(), QStringList({"a", "Б", "", "в", "ж", "日"}));
        joined.removeAt(5);
        QCOMPARE(joined.charset(), common::PackedLines::Charset::Utf8);
        QCOMPARE(joined, common::PackedLines({"a", "Б", "", "в", "ж"}));
        // The extra empty line adds no text, so only the number of lines tells the lists apart.
        QVERIFY(joined != common::PackedLines({"a", "Б", "", "в", "ж", ""}));
    }

    // An add below the shown rows and a removal repaint part of the list only, the rest moved or
    // left as it was: the screen then shows what a repaint of the whole list draws.
    void listEditsShowAsAWholeRepaint()
    {
        SampleForm form;
        QVERIFY(testing::startAndActivate(form));
        common::ListBox *list = form.list;
        QStringList rows = {"Первая"};
        list->addItems(rows);
        QWidget *viewport = list->viewport();
        // Takes the picture from the screen, since grabbing the widget would draw it afresh and
        // hide a stale area. The wait lets pending paints reach the screen first.
        const auto onScreen = [viewport] {
            QTest::qWait(50);
            const QPoint at = viewport->mapTo(viewport->window(), QPoint());
            return viewport->screen()
                ->grabWindow(viewport->window()->winId(), at.x(), at.y(), viewport->width(),
                             viewport->height())
                .toImage();
        };
        // Compares the screen before and after a forced full repaint: a difference means the
        // partial update left something wrong. The test macros return from this lambda only, so
        // later steps still run after a failure.
        const auto check = [&](const char *step) {
            const QImage shown = onScreen();
            viewport->repaint();
            if (shown != onScreen())
                QFAIL(step);
            QCOMPARE(list->items(), rows);
            // The bar counts rows: its maximum is the number of rows less one page, or 0 while
            // everything fits.
            QCOMPARE(list->verticalScrollBar()->maximum(),
                     std::max(0, int(rows.size()) - list->verticalScrollBar()->pageStep()));
        };
        // Lets the first paint finish, so that the edit below meets a list already drawn.
        onScreen();
        list->addItem(QStringLiteral("Вторая"));
        rows << QStringLiteral("Вторая");
        check("add a row in view");
        QStringList more;
        // Far more rows than the list is tall, so the next added row falls below the shown ones.
        for (int i = 0; i < 100; ++i)
            more << QStringLiteral("Строка %1").arg(i);
        list->addItems(more);
        rows << more;
        onScreen();
        list->addItem(QStringLiteral("Новая"));
        rows << QStringLiteral("Новая");
        check("add below the shown rows");
        list->removeItem(2);
        rows.removeAt(2);
        check("remove a shown row");
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        onScreen();
        // With the end in view, one row fewer lowers the scroll bar's maximum, and the view has to
        // move with it.
        list->removeItem(int(rows.size()) - 1);
        rows.removeLast();
        check("remove the last row, scrolled to the end");
        QCOMPARE(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
        list->removeItem(0);
        rows.removeFirst();
        check("remove a row above the shown ones, scrolled to the end");
        // This row is wider than the viewport, so the horizontal bar must gain a range.
        list->addItem(QString(200, QChar(u'ж')));
        rows << QString(200, QChar(u'ж'));
        check("add a row wider than the list");
        QVERIFY(list->horizontalScrollBar()->maximum() > 0);
    }

    void listFollowsKeyboardAndMouse()
    {
        SampleForm form;
        QVERIFY(testing::startAndActivate(form));
        common::ListBox *list = form.list;
        list->addItems({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
        QSignalSpy clicks(list, &common::ListBox::click);

        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        QCOMPARE(list->listIndex(), -1); // focus selects nothing
        QCOMPARE(clicks.count(), 0);

        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->listIndex(), 0); // the first arrow selects the first item
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->listIndex(), 1);
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(list->listIndex(), 9);
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(list->listIndex(), 0);
        QTest::keyClick(list, Qt::Key_PageDown);
        QVERIFY(list->listIndex() > 0);
        // One click for each of the five keys, as each of them moved the selection.
        QCOMPARE(clicks.count(), 5);

        QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier); // would deselect in Qt
        QVERIFY(list->listIndex() > 0);

        // The rectangle is in viewport coordinates, so the clicks have to go to the viewport and
        // not to the list.
        const QRect second = list->visualRect(list->model()->index(1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(list->listIndex(), 1);
        // The sixth click also needs PageDown to have gone past row 1; otherwise this would be a
        // click on the selected row and raise nothing.
        QCOMPARE(clicks.count(), 6);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(clicks.count(), 6); // the selected item again
        // With Ctrl held, Qt would toggle the row off; the list keeps it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, second.center());
        QCOMPARE(list->listIndex(), 1);
    }

    // Entering a list tells screen readers the row the user is on, or that none is selected; the
    // focus itself selects nothing.
    void listTellsItsSelectionWhenEntered_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("node");
        QTest::addColumn<QStringList>("announced");
        QTest::newRow("a row selected") << 1 << QStringLiteral("b") << QStringList();
        QTest::newRow("nothing selected")
            << -1 << QStringLiteral("List1") << QStringList({"ничего не выбрано"});
    }
    void listTellsItsSelectionWhenEntered()
    {
        QFETCH(int, selected);
        QFETCH(QString, node);
        QFETCH(QStringList, announced);
        SampleForm form;
        form.list->addItems({"a", "b", "c"});
        // Done before the spy and the recorders exist, so what they hold comes from entering the
        // list alone.
        form.list->setListIndex(selected);
        QVERIFY(testing::startAndActivate(form));
        form.box->setFocus();
        QTRY_VERIFY(form.box->hasFocus());
        QSignalSpy clicks(form.list, &common::ListBox::click);
        testing::ServiceRecorder heard;
        testing::AccessibilityEvents events;
        QTest::keyClick(form.box, Qt::Key_Tab);
        QTRY_VERIFY(form.list->hasFocus());
        // With no events yet the index is -1, and value() then gives an empty string instead of
        // failing, so the check simply tries again.
        QTRY_COMPARE(events.focused.value(events.focused.size() - 1), node);
        QTRY_COMPARE(heard.announcements, announced);
        // The check above passes at once when no announcement is expected, so the wait gives a
        // late or repeated one time to arrive.
        QTest::qWait(50);
        QCOMPARE(heard.announcements, announced);
        QCOMPARE(form.list->listIndex(), selected);
        QCOMPARE(clicks.count(), 0);
    }

    // Nothing is current here, so End has no row to start from and must still reach the last one.
    void listEndKeySelectsTheLastItemFromNoSelection()
    {
        SampleForm form;
        QVERIFY(testing::startAndActivate(form));
        form.list->addItems({"a", "b", "c"});
        form.list->setFocus();
        QTRY_VERIFY(form.list->hasFocus());
        QTest::keyClick(form.list, Qt::Key_End);
        QCOMPARE(form.list->listIndex(), 2);
    }

    void listKeepsSelectionOnClickBesideItems()
    {
        SampleForm form;
        QVERIFY(testing::startAndActivate(form));
        form.list->addItems({"a", "b"});
        form.list->setListIndex(0);
        // Three pixels above the bottom edge, well below the two short rows.
        QTest::mouseClick(form.list->viewport(), Qt::LeftButton, {},
                          QPoint(5, form.list->viewport()->height() - 3));
        QCOMPARE(form.list->listIndex(), 0);
    }

    // Forms.

    // F10 opens the first menu as Alt and Down do: the keyboard stays in the menus as they change,
    // one Escape gives it back to the control that had it, and Escape out of a submenu tells the
    // item it went back to. Each row ends with the node screen readers were last told of.
    void f10MenusFollowTheKeys_data()
    {
        QTest::addColumn<QList<Qt::Key>>("keys");
        QTest::addColumn<QString>("node");
        // With two menus, Right from the first and Left wrapping round from it both arrive at the
        // last one, hence the same node in both rows.
        QTest::newRow("Right") << QList{Qt::Key_Right} << QStringLiteral("О программе");
        QTest::newRow("Left") << QList{Qt::Key_Left} << QStringLiteral("О программе");
        QTest::newRow("Escape") << QList{Qt::Key_Escape} << QStringLiteral("Text1");
        QTest::newRow("Escape from a submenu")
            << QList{Qt::Key_Down, Qt::Key_Right, Qt::Key_Escape} << QStringLiteral("Цвет");
    }
    void f10MenusFollowTheKeys()
    {
        QFETCH(QList<Qt::Key>, keys);
        QFETCH(QString, node);
        SampleForm form;
        QMenu *view = form.menu("View", "Вид");
        QMenu *colour = form.subMenu(view, "Colour", "Цвет");
        form.menuItem(colour, "Blue", "Синий", [] {});
        form.menuItem(form.menu("Help", "Справка"), "About", "О программе", [] {});
        QVERIFY(testing::startAndActivate(form));
        form.box->setFocus();
        QTRY_VERIFY(form.box->hasFocus());
        testing::AccessibilityEvents events;
        QTest::keyClick(form.box, Qt::Key_F10);
        QTRY_COMPARE(QApplication::activePopupWidget(), view);
        for (Qt::Key key : keys) {
            // The popup is looked up again for each key, because the key before may have opened or
            // closed one.
            QTest::keyClick(QApplication::activePopupWidget(), key);
            QTest::qWait(20);
        }
        QTRY_COMPARE(events.focused.value(events.focused.size() - 1), node);
        // The focus events may pass through the expected node and move on, so it is checked again
        // once things have settled.
        QTest::qWait(50);
        QCOMPARE(events.focused.value(events.focused.size() - 1), node);
        // Only the single Escape leaves the menus; in the other rows a popup must still be open
        // and the box must not have the keyboard.
        const bool backInTheForm = keys == QList{Qt::Key_Escape};
        QCOMPARE(QApplication::activePopupWidget() == nullptr, backInTheForm);
        QCOMPARE(form.focusWidget() == form.box, backInTheForm); // the window's, however it is activated
    }

    void formOpensWithStoredLayoutAndFocus()
    {
        SampleForm form;
        QVERIFY(testing::startAndActivate(form));
        QCOMPARE(form.clientArea()->size(), QSize(400, 300));
        QCOMPARE(child<QLabel>(&form, "Label1")->geometry(), QRect(8, 8, 80, 20));
        QCOMPARE(QApplication::focusWidget(), form.box);
        QTest::keyClick(form.box, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.list);
        QTest::keyClick(form.list, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.go);
        // A box has no caption, so screen readers get its control name, while the button is told
        // by its caption.
        QCOMPARE(form.box->accessibleName(), QStringLiteral("Text1"));
        QCOMPARE(form.go->accessibleName(), QStringLiteral("Go"));
    }

    // What one event announces goes to the screen reader once, joined, politely, about the
    // control the user is on, or its current row.
    void announcementReachesTheFocusedNode_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("node");
        QTest::newRow("button") << QStringLiteral("Command1") << QStringLiteral("Go");
        // For a list the announcement belongs to the selected row, "b" at index 1, and not to the
        // list itself.
        QTest::newRow("list row") << QStringLiteral("List1") << QStringLiteral("b");
    }
    void announcementReachesTheFocusedNode()
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        QFETCH(QString, control);
        QFETCH(QString, node);
        SampleForm form;
        form.list->addItems({"a", "b", "c"});
        form.list->setListIndex(1);
        QVERIFY(testing::startAndActivate(form));
        child<QWidget>(&form, control)->setFocus();
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), control);
        testing::AccessibilityEvents events;
        // Both calls come before control returns to the event loop, so they must go out as one
        // message joined by a comma.
        common::announce(QStringLiteral("Результат 2"));
        common::announce(QStringLiteral("Готово"));
        const testing::AccessibilityEvents::Announcement joined{
            .message = QStringLiteral("Результат 2, Готово"),
            .politeness = QAccessible::AnnouncementPoliteness::Polite,
            .node = node,
        };
        const QList once{joined};
        QTRY_COMPARE(events.announcements, once);
        // Waits for a second copy that must not come.
        QTest::qWait(50);
        QCOMPARE(events.announcements, once);
#else
        QSKIP("Qt before 6.8 has no announcement event: the messages go out on the bridge's bus");
#endif
    }

    void textBoxReportsMouseClicksOnly()
    {
        SampleForm form;
        QVERIFY(testing::startAndActivate(form));
        QSignalSpy clicks(form.box, &common::TextBox::click);
        // The box has the focus at the start, so it is moved away first and the box is then
        // entered by keyboard.
        form.list->setFocus();
        QTest::keyClick(form.list, Qt::Key_Backtab);
        QTRY_VERIFY(form.box->hasFocus());
        QCOMPARE(clicks.count(), 0);
        QTest::mouseClick(form.box, Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
    }

    // A text set by the program shows from its start in a box the user is not in, and leaves the
    // caret at its end, where typing goes on, in the box the user is typing in.
    void textBoxShowsASetTextFromItsStart_data()
    {
        QTest::addColumn<bool>("focused");
        QTest::newRow("not focused") << false;
        QTest::newRow("focused") << true;
    }
    void textBoxShowsASetTextFromItsStart()
    {
        QFETCH(bool, focused);
        SampleForm form;
        QVERIFY(testing::startAndActivate(form));
        (focused ? static_cast<QWidget *>(form.box) : form.go)->setFocus();
        QTRY_COMPARE(form.box->hasFocus(), focused);
        const QString text =
            QStringLiteral("Текст длиннее поля, чтобы было видно, с какого места он показан");
        form.box->setText(text);
        QCOMPARE(form.box->cursorPosition(), focused ? text.size() : 0);
    }

    // Screen readers build a box's line out of its attribute runs: the run at every offset is the
    // whole text, in the box's one font. Each character is placed where the box shows it, also
    // with the text scrolled to the caret at its end: the character at its middle is itself, as
    // the box's own hit test finds it.
    void textBoxTellsItsTextAsShown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("focused");
        const QString longer =
            QStringLiteral("Текст длиннее поля, чтобы было видно, с какого места он показан");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("a word") << QStringLiteral("Привет") << false;
        QTest::newRow("longer than the box, from its start") << longer << false;
        QTest::newRow("longer than the box, scrolled to its end") << longer << true;
    }
    void textBoxTellsItsTextAsShown()
    {
        QFETCH(QString, text);
        QFETCH(bool, focused);
        SampleForm form;
        QVERIFY(testing::startAndActivate(form));
        (focused ? static_cast<QWidget *>(form.box) : form.go)->setFocus();
        QTRY_COMPARE(form.box->hasFocus(), focused);
        form.box->setText(text);
        form.box->repaint(); // the box scrolls its text as it paints it
        QAccessibleTextInterface *box = QAccessible::queryAccessibleInterface(form.box)->textInterface();
        QVERIFY(box);
        QCOMPARE(box->text(0, box->characterCount()), text);
        QCOMPARE(box->cursorPosition(), form.box->cursorPosition());
        // Goes one past the last character, since that is where the caret stands at the end of the
        // text; for an empty text it still checks offset 0.
        for (int offset = 0; offset <= text.size(); ++offset) {
            // Values the call cannot mean as a run, so outputs left unset do not pass.
            int start = -1;
            int end = -1;
            box->attributes(offset, &start, &end);
            QCOMPARE(std::pair(start, end), std::pair(0, int(text.size())));
        }
        // Character places are told in screen coordinates, so the box is mapped to them too.
        const QRect shown(form.box->mapToGlobal(QPoint()), form.box->size());
        // Makes sure that the character the box is scrolled to is in sight; without this the loop
        // below could skip every character and pass.
        if (!text.isEmpty())
            QVERIFY(shown.contains(box->characterRect(focused ? text.size() - 1 : 0)));
        for (int offset = 0; offset < text.size(); ++offset) {
            const QRect place = box->characterRect(offset);
            if (!shown.contains(place))
                continue; // scrolled out of sight
            QCOMPARE(box->offsetAtPoint(place.center()), offset);
            // One pixel inside the left edge, because a hit past the middle of a character counts
            // as the caret place after it.
            QCOMPARE(form.box->cursorPositionAt(form.box->mapFromGlobal(place.topLeft() + QPoint(1, 0))),
                     offset);
        }
    }

    // Entered by Tab, a box selects its text and tells it with the focus alone: a selection or
    // caret event before it made Orca read the text twice.
    void textBoxEnteredByTabTellsItsSelectionWithTheFocus_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Tab from the button") << int(Qt::Key_Tab);
        QTest::newRow("Shift+Tab from the list") << int(Qt::Key_Backtab);
    }
    void textBoxEnteredByTabTellsItsSelectionWithTheFocus()
    {
        QFETCH(int, key);
        SampleForm form;
        QVERIFY(testing::startAndActivate(form));
        // The button is last in the tab order, so Tab from it wraps round to the box; the list
        // comes right after the box, so Shift+Tab goes back to it.
        QWidget *from = key == Qt::Key_Tab ? static_cast<QWidget *>(form.go) : form.list;
        from->setFocus();
        QTRY_VERIFY(from->hasFocus());
        form.box->setText(QStringLiteral("Привет"));
        // Created after the text is set, so only events of the entry itself are counted.
        testing::AccessibilityEvents events;
        QTest::keyClick(from, Qt::Key(key));
        QTRY_VERIFY(form.box->hasFocus());
        QCOMPARE(form.box->selectedText(), QStringLiteral("Привет"));
        QCOMPARE(events.count(form.box, QAccessible::Focus), 1);
        QCOMPARE(events.count(form.box, QAccessible::TextSelectionChanged), 0);
        QCOMPARE(events.count(form.box, QAccessible::TextCaretMoved), 0);
    }

    void checkBoxTogglesAnywhereOnIt()
    {
        common::CheckBox box(QStringLiteral("Bold"));
        // Made much larger than its caption, since Qt's own check box reacts only near the mark
        // and the text.
        box.resize(170, 65);
        QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(160, 55)); // far right of the caption
        QCOMPARE(box.checkState(), Qt::Checked);
    }

    void scrollBarArrowsStepTheWayTheyPoint()
    {
        common::ScrollBar bar(nullptr);
        // The range includes 0, so the bar stays at 0 and a step either way shows in the sign of
        // the value.
        bar.setRange(-5, 5);
        QTest::keyClick(&bar, Qt::Key_Right);
        QCOMPARE(bar.value(), 1);
        QTest::keyClick(&bar, Qt::Key_Left);
        QTest::keyClick(&bar, Qt::Key_Left);
        QCOMPARE(bar.value(), -1);
        QTest::keyClick(&bar, Qt::Key_End);
        QCOMPARE(bar.value(), 5);
    }

    void formBackgroundIsItsOwn()
    {
        SampleForm form;
        auto *caption = child<QLabel>(&form, "Label1");
        // Taken before the change, to show that the form's colour is not passed down to its
        // controls.
        const QColor labelBefore = caption->palette().color(QPalette::Window);
        form.setBackColor(common::colors::green);
        QCOMPARE(form.backColor(), QColor(Qt::green));
        QCOMPARE(caption->palette().color(QPalette::Window), labelBefore);
        // The pixel is near the bottom right corner of the 400 x 300 client area, clear of the
        // controls.
        QCOMPARE(form.clientArea()->grab().toImage().pixelColor(390, 290), QColor(Qt::green));
    }

    void closingRunsUnloadThenTerminateAfterWindowIsGone()
    {
        SampleForm form;
        // A zero timer fires once the event loop runs, that is inside runForm, when the form is
        // already loaded and shown.
        QTimer::singleShot(0, &form, [&] { form.close(); });
        QCOMPARE(common::runForm(form), 0);
        QCOMPARE(form.events, QStringList({"load visible=0", "unload visible=1", "terminate visible=0"}));
    }

    // An end signal closes the window as its close box does: Unload, then Terminate once the
    // window is gone, and the loop ends so that the program can store the window's place.
    void endSignalClosesThroughUnload_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGINT") << SIGINT;
    }
    void endSignalClosesThroughUnload()
    {
        QFETCH(int, signal);
        SampleForm form;
        // Raised from within the event loop, while the form's own watch is in force.
        QTimer::singleShot(0, &form, [signal] { ::raise(signal); });
        QCOMPARE(common::runForm(form), 0);
        QCOMPARE(form.events, QStringList({"load visible=0", "unload visible=1", "terminate visible=0"}));
    }

    // Outside a watch (before the window's own, after the start's wait for another window has
    // gone) an end signal ends the program at once with exit code 0, through the same handler:
    // never by the signal's default action, never left waiting.
    void endSignalBetweenWatchesEndsAtOnce_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("earlierWatch");
        QTest::newRow("SIGTERM before any watch") << SIGTERM << false;
        QTest::newRow("SIGTERM after a watch") << SIGTERM << true;
        QTest::newRow("SIGHUP after a watch") << SIGHUP << true;
        QTest::newRow("SIGINT after a watch") << SIGINT << true;
    }
    void endSignalBetweenWatchesEndsAtOnce()
    {
        QFETCH(int, signal);
        QFETCH(bool, earlierWatch);
        // The signal is meant to end the process, so it is raised in a forked child and the test
        // reads how that child ended.
        const pid_t child = ::fork();
        if (child == 0) {
            common::catchEndSignals();
            if (earlierWatch) {
                // The watch is tied to this object and goes with it at the closing brace, before
                // the signal is raised. Exit code 2 would mean that its handler still ran.
                QObject waiting;
                common::onEndSignal(&waiting, [] { ::_exit(2); });
            }
            ::raise(signal);
            ::_exit(3); // the signal did not end the program
        }
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // False if the signal's default action ended the child; the message then names the signal.
        QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("ended by signal %1").arg(WTERMSIG(status))));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void refusedUnloadKeepsWindowOpen()
    {
        SampleForm form;
        form.allowClose = false;
        QVERIFY(testing::startAndActivate(form));
        // close() gives false when the form refuses, and Terminate must be missing from the
        // events.
        QVERIFY(!form.close());
        QVERIFY(form.isVisible());
        QCOMPARE(form.events, QStringList({"load visible=0", "unload visible=1"}));
    }

    void endProgramSkipsUnloadAndTerminate()
    {
        SampleForm form;
        // Ending the program leaves the loop directly: the window is not closed through its hooks,
        // so only the load is logged.
        QTimer::singleShot(0, &form, [] { common::endProgram(); });
        QCOMPARE(common::runForm(form), 0);
        QCOMPARE(form.events, QStringList({"load visible=0"}));
    }

    void ctrlQClosesThroughUnload()
    {
        SampleForm form;
        QTimer::singleShot(0, &form, [&] {
            if (!QTest::qWaitForWindowActive(&form)) // shortcuts go to the active window
                QCoreApplication::exit(1);
            // The key goes to the text box, so the shortcut has to work while a control has the
            // keyboard.
            QTest::keyClick(form.box, Qt::Key_Q, Qt::ControlModifier);
        });
        QCOMPARE(common::runForm(form), 0);
        QCOMPARE(form.events, QStringList({"load visible=0", "unload visible=1", "terminate visible=0"}));
    }

    void ctrlQKeepsWindowWhenUnloadRefuses()
    {
        SampleForm form;
        form.allowClose = false;
        QVERIFY(testing::startAndActivate(form));
        QTest::keyClick(form.box, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(form.isVisible());
        QCOMPARE(form.events, QStringList({"load visible=0", "unload visible=1"}));
    }

    // The stored form opens at 600, 600 twips (40, 40 px) with a client area of 400 x 300 px.
    void formOpensWhereTheUserLeftIt_data()
    {
        QTest::addColumn<QPoint>("leftAt");
        QTest::addColumn<QPoint>("opensAt");
        QTest::newRow("on the screen") << QPoint(150, 90) << QPoint(150, 90);
        // Left at the stored 40, 40 px for the client area, the frame's corner lies 2 px further
        // out, at 38, 38.
        QTest::newRow("off every screen")
            << QPoint(-9000, 9000) << QPoint(40, 40) - frameOffset; // the first start's
        // The place is moved left just far enough to fit: the window is 520 px wide and the frame
        // adds 2 px on either side, so it opens 524 px from the right edge.
        QTest::newRow("half off the right edge")
            << QPoint(screenWidth() - 100, 90) << QPoint(screenWidth() - 520 - 2 * frameOffset.x(), 90);
    }

    void formOpensWhereTheUserLeftIt()
    {
        QFETCH(QPoint, leftAt);
        QFETCH(QPoint, opensAt);
        SampleForm form;
        // The frame is 524 x 414: the window's size plus 2 px on each of the four sides.
        const QSize frame = QSize(520, 410) + 2 * QSize(frameOffset.x(), frameOffset.y());
        form.setStoredPlace({leftAt, QSize(520, 410), frame, false});
        QVERIFY(testing::startAndActivate(form));
        QCOMPARE(form.size(), QSize(520, 410));
        QCOMPARE(form.frameGeometry().topLeft(), opensAt);
    }

    // A window maximized after a move stores the moved place, and opens maximized with it.
    void formKeepsItsPlaceWhileMaximized()
    {
        SampleForm form;
        QVERIFY(testing::startAndActivate(form));
        form.resize(500, 400);
        form.move(120, 80); // the frame's place
        form.showMaximized();
        QTRY_VERIFY(form.isMaximized());
        // The maximized state can be reported before the new size arrives, so both are awaited;
        // otherwise the stored size could be right only by chance.
        QTRY_VERIFY(form.size() != QSize(500, 400));
        const common::StoredPlace stored = form.placeToStore();
        QCOMPARE(stored.framePosition, QPoint(120, 80));
        QCOMPARE(stored.size, QSize(500, 400));
        QVERIFY(stored.maximized);

        SampleForm again;
        again.setStoredPlace(stored);
        QVERIFY(testing::startAndActivate(again));
        QTRY_VERIFY(again.isMaximized());
        // Stored again without ever having been restored, the place must still be the normal one
        // and not that of the maximized window.
        const common::StoredPlace storedAgain = again.placeToStore();
        QCOMPARE(storedAgain.framePosition, QPoint(120, 80));
        QCOMPARE(storedAgain.size, QSize(500, 400));
        QVERIFY(storedAgain.maximized);
    }

    void qtTextsAreRussianUnderAnyLocale()
    {
        QCOMPARE(QLocale::system().language(), QLocale::C); // the tests run under LC_ALL=C.UTF-8
        QMessageBox box(QMessageBox::Question, QStringLiteral("Проба"), QStringLiteral("Закрыть?"),
                        QMessageBox::Yes | QMessageBox::No);
        // The ampersand marks the shortcut letter and is not part of the word.
        QCOMPARE(box.button(QMessageBox::Yes)->text().remove(u'&'), QStringLiteral("Да"));
        QCOMPARE(box.button(QMessageBox::No)->text().remove(u'&'), QStringLiteral("Нет"));
    }

    // With a screen reader listening to keys, Qt's accessibility bridge posts each key it held back
    // to the window again, a copy of it, no longer spontaneous. The menu bar has already acted on
    // the original Alt: the copies must not turn its keyboard mode off again.
    void altPostedAgainByTheBridgeLeavesTheMenuBarActive()
    {
        MenuForm form;
        QVERIFY(testing::startAndActivate(form));
        QTRY_VERIFY(form.box->hasFocus());
        // Keys go to the window and not to a widget, the way they come from the platform, so the
        // menu bar sees Alt as it would in use.
        QWindow *window = form.windowHandle();
        QTest::keyClick(window, Qt::Key_Alt);
        QTRY_VERIFY(form.menuBar()->hasFocus());
        // The event queue takes ownership of a posted event and deletes it, so it has to be made
        // with new. Posted events are not marked spontaneous, just like the bridge's copies.
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier));
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier));
        // Delivers both copies before the focus is checked.
        QCoreApplication::processEvents();
        QVERIFY(form.menuBar()->hasFocus());
        QVERIFY(!form.box->hasFocus());
    }

    // A modal box nobody expected (no recorder in scope) fails the test at once, naming its text,
    // and is closed, instead of waiting for a click until ctest's time limit.
    void unexpectedBoxFailsTheTestAtOnce()
    {
        // Ends the run should the box still wait: an expected failure would absorb a QVERIFY.
        QTimer lastResort;
        lastResort.setSingleShot(true);
        connect(&lastResort, &QTimer::timeout, this, [] { qFatal("the box still waits for a click"); });
        // Five seconds is far longer than the box should stay. On a normal run the timer goes away
        // with the function and never fires.
        lastResort.start(5000);
        QEXPECT_FAIL("", "the box is unexpected: this failure is the one looked for", Continue);
        common::messageBox(QStringLiteral("Ошибка записи"));
    }

    void messagesGoThroughTheRecorder()
    {
        // While this is in scope, messages and requests to end are recorded: no box opens, and
        // endProgram below returns so that the test can go on.
        testing::ServiceRecorder recorder;
        common::messageBox(QStringLiteral("Привет"));
        QCOMPARE(recorder.messages, QStringList({"Привет"}));
        common::endProgram();
        QCOMPARE(recorder.endRequests, 1);
    }
};

// Supplies main with a QApplication. The .moc file has to be included because the class with
// Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(CommonTests)
#include "tst_common.moc"

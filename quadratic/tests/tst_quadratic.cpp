/*
 * Checks the solver through the window, with typed coefficients and a clicked button, and directly
 * through solve, where most rows probe overflow, underflow and signed zero. The data functions
 * supply rows of inputs and expected texts, and the test of the same name runs once per row. The
 * remaining tests cover what a fault does to earlier results, and the layout, fonts and focus
 * order. Expected texts use a decimal comma.
 */
#include "solver.h"
#include "solver_window.h"
#include "testsupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using testing::child;

namespace {

// Written out again rather than shared with the solver, so a changed wording there fails here.
const QString anyNumber = QStringLiteral("любое число");
const QString noSolution = QStringLiteral("нет решения");
const QString noRealRoots = QStringLiteral("нет вещественных корней");
const QString overflow = QStringLiteral("Переполнение: число вне допустимого диапазона");

// Types the three coefficients into their boxes and clicks "РЕЗУЛЬТАТ".
void pressResult(QWidget &window, const QString &a, const QString &b, const QString &c)
{
    const std::pair<const char *, QString> coefficients[] = {{"Text1", a}, {"Text2", b}, {"Text3", c}};
    for (const auto &[name, text] : coefficients) {
        auto *box = child<QLineEdit>(&window, name);
        // Needed when one window is used for several presses; typing would otherwise add to the
        // old coefficient.
        box->clear();
        testing::type(box, text);
    }
    QTest::mouseClick(child<QPushButton>(&window, "Command1"), Qt::LeftButton);
}

QStringList results(const QWidget &window)
{
    return {child<QLineEdit>(&window, "Text4")->text(), child<QLineEdit>(&window, "Text5")->text()};
}

// Rows must stream their values in this order, followed by those for the caller's own columns.
void addCoefficientColumns()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("c");
}

} // namespace

class QuadraticTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testing::setUpApplication(QStringLiteral("Решение")); }

    void resultsShownForTypedCoefficients_data()
    {
        // clang-format off
        addCoefficientColumns();
        QTest::addColumn<QString>("x1");
        QTest::addColumn<QString>("x2");
        // Empty boxes read as 0, so the equation is 0 = 0 and any number solves it.
        QTest::newRow("all boxes empty") << "" << "" << "" << anyNumber << anyNumber;
        QTest::newRow("A = 0, B = 0, C = 5") << "0" << "0" << "5" << noSolution << noSolution;
        QTest::newRow("linear: A = 0, B = 2, C = -4") << "0" << "2" << "-4" << "2" << "2";
        QTest::newRow("two roots") << "1" << "-3" << "2" << "2" << "1";
        // The discriminant is 0 + 16 with square root 4, so X1 = 4 / -2 = -2 and X2 = -4 / -2 = 2.
        QTest::newRow("root with +S first although smaller") << "-1" << "0" << "4" << "-2" << "2";
        QTest::newRow("double root") << "1" << "2" << "1" << "-1" << "-1";
        QTest::newRow("two roots, A = 2") << "2" << "-6" << "4" << "2" << "1";
        QTest::newRow("negative discriminant") << "1" << "0" << "1" << noRealRoots << noRealRoots;
        // The discriminant is 1, so X1 = (-1 + 1) / 0.02 = 0 and X2 = -2 / 0.02 = -100.
        QTest::newRow("small A is still quadratic") << "0,01" << "1" << "0" << "0" << "-100";
        QTest::newRow("junk reads as 0") << "abc" << "нет" << "-" << anyNumber << anyNumber;
        QTest::newRow("junk A, linear rest") << "x" << "4" << "2" << "-0,5" << "-0,5";
        QTest::newRow("text after the numbers") << "2 м" << "-6кг" << "4 шт" << "2" << "1";
        // clang-format on
    }
    void resultsShownForTypedCoefficients()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, c);
        QFETCH(QString, x1);
        QFETCH(QString, x2);
        testing::ServiceRecorder recorder;
        quadratic::SolverWindow window;
        pressResult(window, a, b, c);
        QCOMPARE(results(window), QStringList({x1, x2}));
        // A verdict in words is a result, not a fault, so no message may appear.
        QCOMPARE(recorder.messages, QStringList());
        // Read from the start, also a verdict longer than its box.
        QCOMPARE(child<QLineEdit>(&window, "Text4")->cursorPosition(), 0);
        QCOMPARE(child<QLineEdit>(&window, "Text5")->cursorPosition(), 0);
    }

    void solveRule_data()
    {
        // clang-format off
        addCoefficientColumns();
        QTest::addColumn<QString>("x1");
        QTest::addColumn<QString>("x2");
        QTest::addColumn<bool>("overflows");
        // -C / B is -0 / 5, a negative zero, which must not show its sign.
        QTest::newRow("-0 linear root shows 0") << "0" << "5" << "0" << "0" << "0" << false;
        QTest::newRow("-0 double root shows 0") << "1" << "0" << "0" << "0" << "0" << false;
        QTest::newRow("irrational roots") << "1" << "0" << "-2" << "1,4142135623731" << "-1,4142135623731" << false;
        QTest::newRow("point and comma both read") << "0.5" << "-1,5" << "1" << "2" << "1" << false;
        QTest::newRow("exponent") << "1e0" << "-3E0" << "2e+0" << "2" << "1" << false;
        // 4·A·C would be 4e-600, too small for a double, so the discriminant is exactly 0 and the
        // double-root branch runs.
        QTest::newRow("discriminant underflows to 0") << "1e-300" << "0" << "1e-300" << "0" << "0" << false;
        QTest::newRow("A beyond range") << "1e309" << "1" << "1" << "" << "" << true;
        QTest::newRow("B beyond range") << "1" << "-1e309" << "1" << "" << "" << true;
        // Fails at parsing; with A = B = 0 no later step would have overflowed.
        QTest::newRow("C beyond range") << "0" << "0" << "1e400" << "" << "" << true;
        QTest::newRow("B*B") << "1" << "1e200" << "0" << "" << "" << true;
        // 4·A is infinite, and infinity times 0 is NaN, which must count as overflow too.
        QTest::newRow("4*A") << "1e308" << "0" << "0" << "" << "" << true;
        QTest::newRow("4*A*C, not a negative discriminant") << "1e200" << "0" << "1e200" << "" << "" << true;
        // B² = 1e308 and 4·A·C = -1e308 are both in range, but their difference, 2e308, is not.
        QTest::newRow("the difference") << "1" << "1e154" << "-2.5e307" << "" << "" << true;
        QTest::newRow("-C / B") << "0" << "1e-300" << "1e300" << "" << "" << true;
        // X1 is 0 / 2e-300 = 0, yet X2 is -2e10 / 2e-300 = -1e310; one root out of range empties
        // both texts.
        QTest::newRow("a root") << "1e-300" << "1e10" << "0" << "" << "" << true;
        // clang-format on
    }
    void solveRule()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, c);
        QFETCH(QString, x1);
        QFETCH(QString, x2);
        QFETCH(bool, overflows);
        const quadratic::Solution solution = quadratic::solve(a, b, c);
        QCOMPARE(solution.x1, x1);
        QCOMPARE(solution.x2, x2);
        QCOMPARE(solution.fault, overflows ? std::optional(common::MathFault::Overflow) : std::nullopt);
    }

    void overflowSaysSoAndKeepsBothResults()
    {
        testing::ServiceRecorder recorder;
        quadratic::SolverWindow window;
        // Marker texts that no solution produces, so any write to a result box is noticed.
        testing::type(child<QLineEdit>(&window, "Text4"), "first");
        testing::type(child<QLineEdit>(&window, "Text5"), "second");
        pressResult(window, "1", "1e200", "0");
        QCOMPARE(results(window), QStringList({"first", "second"}));
        QCOMPARE(recorder.messages, QStringList({overflow}));

        // The same window then solves a valid equation, and the message count stays at 1.
        pressResult(window, "1", "-3", "2");
        QCOMPARE(results(window), QStringList({"2", "1"}));
        QCOMPARE(recorder.messages.size(), 1);
    }

    void layoutAndFocus()
    {
        quadratic::SolverWindow window;
        QVERIFY(testing::startAndActivate(window));
        QCOMPARE(window.windowTitle(), QStringLiteral("решение квадратного уранения"));
        // The stored 4680 by 3135 at 15 units to a pixel.
        QCOMPARE(window.clientArea()->size(), QSize(312, 209));
        // Enlarging shows the controls beyond the client area, where they were stored.
        window.resize(880, 460);
        QCOMPARE(child<QPushButton>(&window, "Command1")->geometry(), QRect(312, 360, 353, 81));
        QCOMPARE(child<QLineEdit>(&window, "Text5")->geometry(), QRect(728, 224, 129, 65));

        QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(&window, "Text1"));
        // Starts after Text1 and ends on it, so the wrap from the last box to the first is covered
        // as well.
        for (const char *name : {"Text2", "Text3", "Command1", "Text4", "Text5", "Text1"}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromUtf8(name));
        }
        QCOMPARE(child<QLineEdit>(&window, "Text4")->accessibleName(), QStringLiteral("Корень X1"));
        QCOMPARE(child<QLabel>(&window, "Label4")->buddy(), child<QLineEdit>(&window, "Text4"));
        QCOMPARE(child<QLabel>(&window, "Label1")->font().pointSizeF(), 18.0);
        QVERIFY(child<QLabel>(&window, "Label1")->font().bold());
        QCOMPARE(child<QLineEdit>(&window, "Text1")->font().pointSizeF(), 13.5);
        QCOMPARE(window.backColor(), QApplication::palette().color(QPalette::WindowText));
    }
};

QTEST_MAIN(QuadraticTests)
#include "tst_quadratic.moc"

/*
 * Checks calculate on plain strings through two data-driven tests. results expects a value and
 * compares its text to 15 significant digits; faults expects a particular MathFault. QtTest calls
 * each _data slot first and then runs the slot of the matching name once for each row.
 */
#include "calculation.h"

#include <QTest>

using calculators::Operation;
using common::MathFault;

// Registers the enums with Qt's meta-type system, through which the data table stores and fetches
// column values.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(MathFault)

// The rule of an operation button, apart from any window: what it gives for the two texts.
class CalculationTests : public QObject {
    Q_OBJECT

private slots:
    void results_data()
    {
        // clang-format off
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("expected"); // 15 significant digits
        QTest::newRow("empty texts are 0") << Operation::Add << "" << "" << "0";
        QTest::newRow("difference") << Operation::Subtract << "4" << "10" << "-6";
        QTest::newRow("product") << Operation::Multiply << "2.5" << "2" << "5";
        QTest::newRow("quotient") << Operation::Divide << "10" << "4" << "2.5";
        // In binary floating point 0.1 + 0.2 is 0.30000000000000004; rounding to 15 digits makes
        // it 0.3.
        QTest::newRow("sum of fractions") << Operation::Add << "0.1" << "0.2" << "0.3";
        QTest::newRow("text after a number") << Operation::Add << "7 кг" << "3шт" << "10";
        QTest::newRow("junk reads as 0") << Operation::Multiply << "abc" << "5" << "0";
        // 1e-300 / 1e300 is too small for a double and becomes 0, which counts as a value and not
        // as a fault.
        QTest::newRow("underflow is a result") << Operation::Divide << "1e-300" << "1e300" << "0";
        QTest::newRow("sine in degrees with 3.14159") << Operation::Sine << "30" << "" << "0.499999616987256";
        // 3.14159 falls short of pi by about 2.65e-06, and near pi the sine is about equal to that
        // shortfall.
        QTest::newRow("sine of 180 is not 0") << Operation::Sine << "180" << "" << "2.65358979335273e-06";
        QTest::newRow("cosine of empty") << Operation::Cosine << "" << "" << "1";
        QTest::newRow("cosine of 90") << Operation::Cosine << "90" << "" << "1.32679489667753e-06";
        QTest::newRow("square root") << Operation::SquareRoot << "6.25" << "" << "2.5";
        QTest::newRow("functions never read the second") << Operation::SquareRoot << "4" << "1e999" << "2";
        // clang-format on
    }
    void results()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, expected);
        const common::Outcome outcome = calculators::calculate(operation, first, second);
        // On a fault calculate may return 0 as the value, which could pass for a result; hence
        // this check first.
        QVERIFY2(!outcome.fault, "a result, not a fault");
        QCOMPARE(QString::number(outcome.value, 'g', 15), expected);
    }

    void faults_data()
    {
        // clang-format off
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<MathFault>("fault");
        QTest::newRow("0 / 0") << Operation::Divide << "" << "" << MathFault::DivisionByZero;
        QTest::newRow("5 / 0") << Operation::Divide << "5" << "0" << MathFault::DivisionByZero;
        QTest::newRow("sum overflows") << Operation::Add << "1e308" << "1e308" << MathFault::Overflow;
        QTest::newRow("quotient overflows") << Operation::Divide << "1e300" << "1e-300" << MathFault::Overflow;
        QTest::newRow("first beyond range") << Operation::Subtract << "1e400" << "1" << MathFault::Overflow;
        QTest::newRow("second beyond range") << Operation::Add << "1" << "-1e400" << MathFault::Overflow;
        // 1e308 parses, but multiplying it by 3.14159 leaves the range.
        QTest::newRow("angle beyond range") << Operation::Sine << "1e308" << "" << MathFault::Overflow;
        QTest::newRow("root of a negative") << Operation::SquareRoot << "-4" << "" << MathFault::NegativeSquareRoot;
        // clang-format on
    }
    void faults()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(MathFault, fault);
        const std::optional<MathFault> got = calculators::calculate(operation, first, second).fault;
        // Stops the test when there is no fault, before the empty optional is dereferenced below.
        QVERIFY2(got, "a fault, not a result");
        QCOMPARE(*got, fault);
    }
};

// No application object is created, since calculate needs no widgets or event loop.
QTEST_APPLESS_MAIN(CalculationTests)
#include "tst_calculation.moc"

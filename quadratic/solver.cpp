/*
 * Turns three coefficient texts into two result texts or a fault. The public solve parses the
 * texts and hands the numbers to the numeric solve, which settles the linear case first and then
 * branches on the sign of the discriminant. The discriminant and the roots are held as Outcome, so
 * a fault ends the work before any text is made.
 */
#include "solver.h"

#include <cmath>

namespace quadratic {
namespace {

using common::MathFault;
using common::Outcome;

Solution both(const QString &text) { return {text, text}; }

Solution failed(MathFault fault) { return {{}, {}, fault}; }

Solution oneRoot(const Outcome &root)
{
    return root ? both(common::numberText(root.value)) : failed(*root.fault);
}

Solution solve(double a, double b, double c)
{
    // Must come first, because the later branches divide by 2·A. The test is exact, so A = 0.01 is
    // still quadratic.
    if (a == 0) {
        if (b != 0)
            return oneRoot(common::quotient(-c, b));
        return both(c == 0 ? QStringLiteral("любое число") : QStringLiteral("нет решения"));
    }

    // The discriminant step by step: B·B, then 4·A, then that times C, then the difference.
    // A step that overflows leaves the difference infinite or NaN.
    const double bSquared = b * b;
    const double fourA = 4 * a;
    const double fourAC = fourA * c;
    // Checked before the sign test: with A = C = 1e200 the difference is minus infinity, which
    // would otherwise pass for a negative discriminant.
    const Outcome discriminant = Outcome::of(bSquared - fourAC);
    if (!discriminant)
        return failed(*discriminant.fault);
    const double d = discriminant.value;

    if (d > 0) {
        const double s = std::sqrt(d);
        // For 1, -3, 2 the discriminant is 1, so X1 = (3 + 1) / 2 = 2 and X2 = 1. With a negative
        // A, X1 is the smaller root.
        const Outcome x1 = common::quotient(-b + s, 2 * a);
        const Outcome x2 = common::quotient(-b - s, 2 * a);
        if (!x1)
            return failed(*x1.fault);
        if (!x2)
            return failed(*x2.fault);
        return {common::numberText(x1.value), common::numberText(x2.value)};
    }
    if (d == 0)
        return oneRoot(common::quotient(-b, 2 * a));
    return both(QStringLiteral("нет вещественных корней"));
}

} // namespace

Solution solve(QStringView aText, QStringView bText, QStringView cText)
{
    const std::optional<double> a = common::parseLeadingNumber(aText);
    const std::optional<double> b = common::parseLeadingNumber(bText);
    const std::optional<double> c = common::parseLeadingNumber(cText);
    if (!a || !b || !c)
        return failed(MathFault::Overflow);
    return solve(*a, *b, *c);
}

} // namespace quadratic

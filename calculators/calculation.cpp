/*
 * Turns an operation and two texts into one Outcome, either a value or a fault. The texts are
 * parsed first, so a number out of range ends the call before any arithmetic; the arithmetic then
 * reports its own faults.
 */
#include "calculation.h"

#include <cmath>

namespace calculators {

common::Outcome calculate(Operation operation, QStringView firstText, QStringView secondText)
{
    const bool usesSecond = operation == Operation::Add || operation == Operation::Subtract
                            || operation == Operation::Multiply || operation == Operation::Divide;
    // A function of one number gets 0.0 here without parsing, so even "1e999" in the second box
    // cannot make it fail.
    const std::optional<double> second = usesSecond ? common::parseLeadingNumber(secondText) : 0.0;
    const std::optional<double> first = common::parseLeadingNumber(firstText);
    if (!first || !second)
        return {0, common::MathFault::Overflow};
    const double a = *first;
    const double b = *second;

    switch (operation) {
    case Operation::Add:
        return common::Outcome::of(a + b);
    case Operation::Subtract:
        return common::Outcome::of(a - b);
    case Operation::Multiply:
        return common::Outcome::of(a * b);
    case Operation::Divide:
        return common::quotient(a, b);
    case Operation::Sine:
    case Operation::Cosine: {
        // 1e308 * 3.14159 is already infinite before the division, so a finite angle can still end
        // as Overflow.
        const common::Outcome radians = common::Outcome::of(a * 3.14159 / 180);
        if (!radians)
            return radians;
        return {operation == Operation::Sine ? std::sin(radians.value) : std::cos(radians.value),
                std::nullopt};
    }
    case Operation::SquareRoot:
        return common::squareRoot(a);
    }
    Q_UNREACHABLE();
}

} // namespace calculators

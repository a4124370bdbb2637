#pragma once

#include "numbers.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace quadratic {

// What one press of "РЕЗУЛЬТАТ" shows: the texts for X1 and X2, or the fault that left the
// arithmetic without a finite result, in which case both texts are empty.
struct Solution {
    QString x1;
    QString x2;
    std::optional<common::MathFault> fault{};
};

// Solves A·x² + B·x + C = 0 for the coefficient texts, each read with the leading-number parse:
// two roots (X1 always the one with +√D), one root in both places, or a verdict in words.
// A coefficient beyond the range of a double, or a step that overflows, gives a fault.
Solution solve(QStringView aText, QStringView bText, QStringView cText);

} // namespace quadratic

#pragma once

#include "numbers.h"

#include <QStringView>

namespace calculators {

enum class Operation { Add, Subtract, Multiply, Divide, Sine, Cosine, SquareRoot };

// One press of an operation button: the first and second numbers read from their texts with the
// leading-number parse, then combined. Sine, cosine and the square root use the first number
// alone; angles are in degrees, turned into radians with the constant 3.14159.
common::Outcome calculate(Operation operation, QStringView firstText, QStringView secondText);

} // namespace calculators

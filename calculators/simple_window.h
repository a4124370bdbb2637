#pragma once

#include "calculator.h"

namespace calculators {

// Арифмушка: the four operations and four colours.
class SimpleCalculator : public CalculatorWindow {
    Q_OBJECT
public:
    SimpleCalculator();
};

} // namespace calculators

#pragma once

#include "calculator.h"

namespace calculators {

// Арифмикон: the four operations, sine, cosine and square root, five colours.
class AdvancedCalculator : public CalculatorWindow {
    Q_OBJECT
public:
    AdvancedCalculator();
};

} // namespace calculators

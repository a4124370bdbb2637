#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace common {

// Reads the number at the start of a text: leading blanks, an optional sign, digits with an
// optional decimal point (the point or the locale's separator) and an optional exponent that
// counts only when digits follow. Reading stops at the first character that does not fit; a text
// without a leading number gives 0. Empty when the number lies beyond the range of a double.
std::optional<double> parseLeadingNumber(QStringView text);

// The default text of a double: at most 15 significant digits, no trailing zeros, an exponent
// of at least two digits outside 1E-4 <= |x| < 1E15, the locale's decimal separator, and no
// minus sign on zero.
QString numberText(double value);

// The default text of a single: the same with 7 significant digits.
QString singleText(float value);

// A number laid out with the pattern "0.0": one decimal, the locale's separator, minus kept.
QString formatOneDecimal(double value);

// Why an operation has no finite result.
enum class MathFault { DivisionByZero, Overflow, NegativeSquareRoot };

// A short Russian text naming the fault, for a message box.
QString faultMessage(MathFault fault);

// The outcome of one arithmetic step: a finite value, or the fault that left none.
struct Outcome {
    double value = 0;
    std::optional<MathFault> fault;

    static Outcome of(double result); // Overflow unless the result is finite
    explicit operator bool() const { return !fault; }
};

Outcome quotient(double dividend, double divisor);
Outcome squareRoot(double value);

} // namespace common

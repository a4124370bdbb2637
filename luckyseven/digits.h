#pragma once

#include <QString>

namespace luckyseven {

// The digit a uniform random single in [0, 1) gives: the integer part of ten times it, computed
// in single precision and held as a single, always a whole number from 0 to 9.
float digitFrom(float random);

// Whether a box's caption, read back as a number, is 7.
bool isSeven(const QString &caption);

} // namespace luckyseven

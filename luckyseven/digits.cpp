#include "digits.h"

#include "numbers.h"

#include <algorithm>
#include <cmath>

namespace luckyseven {

float digitFrom(float random)
{
    const float tenfold = random * 10.0f;
    // Kept within 0 to 9 even for a source that strays onto 1 or below 0, so 10 never shows.
    return std::clamp(std::floor(tenfold), 0.0f, 9.0f);
}

bool isSeven(const QString &caption) { return common::parseLeadingNumber(caption) == 7.0; }

} // namespace luckyseven

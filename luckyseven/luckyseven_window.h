#pragma once

#include "form.h"

#include <array>

class QLabel;

namespace luckyseven {

// Вращать: each spin draws three random digits into three boxes and reveals the lucky-seven
// picture when at least one of them is a 7.
class LuckySevenWindow : public common::Form {
    Q_OBJECT
public:
    LuckySevenWindow();

private:
    void spin();

    common::Image *sevenImage;           // Image1: the picture of a win, given at the first win
    std::array<QLabel *, 3> digitLabels; // Label1, Label2, Label3: the order of the draws
};

} // namespace luckyseven

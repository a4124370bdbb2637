#pragma once

#include <QRect>

namespace common {

// Lengths are stored in twips: 1440 to the inch, so one logical pixel at 96 dpi is 15 twips.
// Qt's high-DPI scaling maps logical pixels to the screen.
constexpr int twipsPerPixel = 15;

constexpr int toPixels(int twips) { return twips / twipsPerPixel; }

// A point on a form, in twips.
struct Point {
    int x = 0;
    int y = 0;

    QPoint toPixels() const { return {common::toPixels(x), common::toPixels(y)}; }
};

// A control's place on its form, in twips: left and top edge, width and height.
struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    QRect toPixels() const
    {
        return {common::toPixels(left), common::toPixels(top), common::toPixels(width),
                common::toPixels(height)};
    }
};

} // namespace common

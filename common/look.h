#pragma once

#include "colors.h"
#include "fonts.h"
#include "geometry.h"

#include <QString>

#include <optional>

// The stored properties of a window and its controls beyond name and place, one struct for each
// kind of thing a layout describes.
namespace common {

// How a form is stored: its caption, client rectangle in twips, background and whether the
// system chooses where it opens.
struct FormLook {
    QString name{};
    QString caption{};
    Rect client{};
    std::optional<StoredColor> back{}; // none: the button face
    bool systemPlacesWindow = false;   // else the window opens at its stored client position
};

// The stored properties a control may have beyond name, caption and place.
struct ControlLook {
    std::optional<StoredColor> back{};
    std::optional<StoredColor> fore{};
    std::optional<Font> font{};
    bool graphical = false; // button: its BackColor is drawn
    bool border = false;    // label: thin single border
    bool centered = false;  // label: text centred
    QString toolTip{};
};

// A shape's outline and fill.
struct ShapeLook {
    enum class Kind { Rectangle, RoundedRectangle };
    Kind kind = Kind::Rectangle;
    StoredColor borderColor = colors::menuText;
    std::optional<StoredColor> hatchColor{}; // cross-hatch in this colour; none: transparent
    int hatchPhase = 0; // pixels the hatch lines are shifted, so overlapping hatches interleave
};

} // namespace common

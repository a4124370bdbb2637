#pragma once

#include <QColor>
#include <QPalette>

namespace common {

// Colours are stored as 0x00BBGGRR (red in the low byte). A value 0x800000nn names the
// system colour with index nn instead, resolved from the application palette.
using StoredColor = quint32;

namespace colors {
constexpr StoredColor black = 0x00000000;
constexpr StoredColor red = 0x000000FF;
constexpr StoredColor green = 0x0000FF00;
constexpr StoredColor yellow = 0x0000FFFF;
constexpr StoredColor blue = 0x00FF0000;
constexpr StoredColor paleCyan = 0x00FFFFC0;

constexpr StoredColor menuText = 0x80000007;
constexpr StoredColor applicationWorkspace = 0x8000000C;
constexpr StoredColor highlight = 0x8000000D;
constexpr StoredColor buttonFace = 0x8000000F;
constexpr StoredColor tooltipBackground = 0x80000018;
} // namespace colors

QColor toQColor(StoredColor color, const QPalette &palette);

// The contrast ratio of two colours by their relative luminance (1 to 21), as accessibility
// guidelines measure it.
double contrastRatio(const QColor &first, const QColor &second);

// The text colour to draw on a background: the palette's own if it contrasts enough with it
// (ratio 4.5), else black or white, whichever contrasts more.
QColor legibleOn(const QColor &background, const QColor &paletteText);

// Gives selected rows a highlight whose contrast with the highlighted text reaches 4.5 as drawn,
// in every colour group where the palette's own pair falls short: the same hue, darker under a
// light text and lighter under a dark one. Only those roles are set on the widget, so the rest
// of its palette still follows the application's.
void makeSelectionLegible(QWidget *widget);

// Gives a widget's palette role a stored colour.
void setColorRole(QWidget *widget, QPalette::ColorRole role, StoredColor color);

} // namespace common

/*
 * Turns stored colour numbers into Qt colours and keeps text readable on its background. Both
 * legibility helpers measure with contrastRatio: legibleOn replaces the text colour, while
 * makeSelectionLegible keeps the text and shifts the highlight. Widget palettes are changed as
 * copies and take effect only through setPalette.
 */
#include "colors.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace common {

QColor toQColor(StoredColor color, const QPalette &palette)
{
    // The whole top byte must be 0x80; then only the low byte counts, so 0x8000000D gives index
    // 13, the highlight.
    if ((color & 0xFF000000u) == 0x80000000u) {
        switch (color & 0xFFu) {
        case 7:
            return palette.color(QPalette::WindowText);
        case 12:
            return QColor(0xAB, 0xAB, 0xAB); // application workspace has no palette role
        case 13:
            return palette.color(QPalette::Highlight);
        case 15:
            return palette.color(QPalette::Button);
        case 24:
            return palette.color(QPalette::ToolTipBase);
        default:
            qWarning("Unknown system colour index %u", color & 0xFFu);
            return palette.color(QPalette::Window);
        }
    }
    // 0x00FFFFC0 gives red 0xC0, green 0xFF and blue 0xFF.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

namespace {
double relativeLuminance(const QColor &color)
{
    // Undoes the sRGB transfer curve, since the weights below apply to linear light.
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}
} // namespace

double contrastRatio(const QColor &first, const QColor &second)
{
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    const auto [darker, lighter] = std::minmax(a, b);
    // The 0.05 keeps the divisor above zero: white on black gives 1.05 / 0.05 = 21.
    return (lighter + 0.05) / (darker + 0.05);
}

QColor legibleOn(const QColor &background, const QColor &paletteText)
{
    constexpr double legible = 4.5;
    if (contrastRatio(background, paletteText) >= legible)
        return paletteText;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return contrastRatio(background, black) >= contrastRatio(background, white) ? black : white;
}

namespace {
QColor legibleHighlight(const QColor &highlight, const QColor &text)
{
    if (contrastRatio(highlight, text) >= 4.5)
        return highlight;
    // Beyond 4.5, as styles draw a selection in shades of the highlight: Fusion's is lighter
    // in a list with the focus.
    constexpr double legible = 5;
    const bool darken = relativeLuminance(text) > relativeLuminance(highlight);
    float hue = 0;
    float saturation = 0;
    float lightness = 0;
    highlight.getHslF(&hue, &saturation, &lightness);
    QColor shade = highlight;
    // Step 0 is the highlight itself and step 100 black or white, so the loop ends even if 5 is
    // never reached. At lightness 0.6, step 25 gives 0.45 when darkening and 0.7 when lightening.
    for (int step = 0; step <= 100 && contrastRatio(shade, text) < legible; ++step) {
        const float moved =
            darken ? lightness * float(100 - step) / 100 : lightness + (1 - lightness) * float(step) / 100;
        shade = QColor::fromHslF(hue, saturation, moved);
    }
    return shade.toRgb();
}
} // namespace

void makeSelectionLegible(QWidget *widget)
{
    QPalette palette = widget->palette();
    bool changed = false;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor highlight = palette.color(group, QPalette::Highlight);
        const QColor shade = legibleHighlight(highlight, palette.color(group, QPalette::HighlightedText));
        // An unchanged shade is not set, as setColor would mark the role as the widget's own and
        // cut it off from the application's palette.
        if (shade != highlight) {
            palette.setColor(group, QPalette::Highlight, shade);
            changed = true;
        }
    }
    if (changed)
        widget->setPalette(palette);
}

void setColorRole(QWidget *widget, QPalette::ColorRole role, StoredColor color)
{
    QPalette palette = widget->palette();
    // Without a group, setColor covers active, inactive and disabled alike. System colours come
    // from the application's palette, so roles set on this widget earlier do not affect them.
    palette.setColor(role, toQColor(color, QApplication::palette()));
    widget->setPalette(palette);
}

} // namespace common

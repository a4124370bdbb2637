#include "colors.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace common {

QColor toQColor(StoredColor color, const QPalette &palette)
{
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
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

namespace {
double relativeLuminance(const QColor &color)
{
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

void setColorRole(QWidget *widget, QPalette::ColorRole role, StoredColor color)
{
    QPalette palette = widget->palette();
    palette.setColor(role, toQColor(color, QApplication::palette()));
    widget->setPalette(palette);
}

} // namespace common

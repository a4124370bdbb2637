#include "colors.h"

#include <QApplication>
#include <QWidget>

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

void setColorRole(QWidget *widget, QPalette::ColorRole role, StoredColor color)
{
    QPalette palette = widget->palette();
    palette.setColor(role, toQColor(color, QApplication::palette()));
    widget->setPalette(palette);
}

} // namespace common

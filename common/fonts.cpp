#include "fonts.h"

#include <QStringList>

namespace common {

QFont Font::toQFont() const
{
    QFont font(face);
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

void registerFontSubstitutes()
{
    const QStringList sans{"Liberation Sans", "DejaVu Sans"};
    QFont::insertSubstitutions("MS Sans Serif", sans);
    QFont::insertSubstitutions("Arial", sans);
    QFont::insertSubstitutions("Times New Roman", {"Liberation Serif", "DejaVu Serif"});
    QFont::insertSubstitutions("Segoe UI", {"Open Sans", "DejaVu Sans"});
    // Comic Neue would be closer but has no Cyrillic letters.
    QFont::insertSubstitutions("Comic Sans MS", {"Comfortaa", "DejaVu Sans"});
}

} // namespace common

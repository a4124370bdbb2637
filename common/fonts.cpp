#include "fonts.h"

#include <QHash>
#include <QStringList>

namespace common {
namespace {

// The stored faces do not exist on Linux: each is drawn in an installed, metric-compatible face
// that has Cyrillic letters, with DejaVu as the last resort. Asking Qt for the installed face
// directly spares it a fallback search for every font of a window at start-up.
QStringList installedFamilies(const QString &face)
{
    static const QHash<QString, QStringList> families{
        {QStringLiteral("MS Sans Serif"), {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}},
        {QStringLiteral("Arial"), {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}},
        {QStringLiteral("Times New Roman"),
         {QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")}},
        {QStringLiteral("Segoe UI"), {QStringLiteral("Open Sans"), QStringLiteral("DejaVu Sans")}},
        // Comic Neue would be closer but has no Cyrillic letters.
        {QStringLiteral("Comic Sans MS"), {QStringLiteral("Comfortaa"), QStringLiteral("DejaVu Sans")}},
    };
    return families.value(face, {face});
}

} // namespace

QFont Font::toQFont() const
{
    QFont font;
    font.setFamilies(installedFamilies(face));
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

} // namespace common

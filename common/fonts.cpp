#include "fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QStringList>

namespace common {
namespace {

// The stored faces do not exist on Linux: each is drawn in an installed, metric-compatible face
// that has Cyrillic letters, with DejaVu as the last resort.
QStringList standIns(const QString &face)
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

// The one installed family a face is drawn in, looked up once per face. A single family, rather
// than the list of stand-ins, lets Qt ask fontconfig for the face's fallbacks only when a text
// has a character the face lacks: a list makes it sort every installed font for each font and
// script at start-up.
QString installedFamily(const QString &face)
{
    static QHash<QString, QString> chosen;
    if (const auto found = chosen.constFind(face); found != chosen.constEnd())
        return *found;
    const QStringList candidates = standIns(face);
    if (!qGuiApp) // no font database yet
        return candidates.constFirst();
    QString family = candidates.constFirst();
    for (const QString &candidate : candidates) {
        // styles() finds the family by its name; hasFamily() would also ask fontconfig to
        // resolve it as an alias, which costs a configuration pass per face.
        if (!QFontDatabase::styles(candidate).isEmpty()) {
            family = candidate;
            break;
        }
    }
    chosen.insert(face, family);
    return family;
}

} // namespace

QFont Font::toQFont() const
{
    QFont font;
    font.setFamily(installedFamily(face));
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

} // namespace common

#pragma once

#include <QFont>
#include <QString>

namespace common {

// A stored font: face, size in points exactly as stored (8.25, 13.5 ...), bold, italic.
struct Font {
    QString face;
    double points = 8.25;
    bool bold = false;
    bool italic = false;

    QFont toQFont() const;
};

// The font of every form that stores none.
inline const Font defaultFont{"MS Sans Serif", 8.25};

// Registers the installed, metric-compatible substitutes of the stored faces, which do not exist
// on Linux: Liberation Sans and Serif, Open Sans and Comfortaa, with DejaVu as the last resort.
void registerFontSubstitutes();

} // namespace common

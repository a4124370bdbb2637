#pragma once

#include <QFont>
#include <QString>

namespace common {

// A stored font: face, size in points exactly as stored (8.25, 13.5 ...), bold, italic. As a
// QFont it is the installed stand-in for the face: Liberation Sans for MS Sans Serif and Arial,
// Liberation Serif for Times New Roman, Open Sans for Segoe UI, Comfortaa for Comic Sans MS.
struct Font {
    QString face;
    double points = 8.25;
    bool bold = false;
    bool italic = false;

    QFont toQFont() const;
};

// The font of every form that stores none.
inline const Font defaultFont{"MS Sans Serif", 8.25};

} // namespace common

#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

class QSettings;

namespace common {

// What a program's settings file holds of its window, in logical pixels; any of it may be
// missing or damaged.
struct StoredPlace {
    std::optional<QPoint> framePosition; // the top left corner of the window's frame
    std::optional<QSize> size;           // the client area's
    std::optional<QSize> frameSize;      // the frame's, title bar and borders included
    bool maximized = false;
};

// Where a window opens as its program designs it: the client area's size and, unless the system
// places the window, the place of its top left corner.
struct DesignedPlace {
    QSize size;
    std::optional<QPoint> clientPosition;
};

// Where a window opens: its size, and either its frame's place (a stored one, or a designed one
// moved to fit) or its client area's (the designed one); neither where the system places it.
struct WindowPlace {
    std::optional<QPoint> framePosition;
    std::optional<QPoint> clientPosition;
    QSize size;
    bool maximized = false;

    bool operator==(const WindowPlace &) const = default;
};

// What the screens are now.
struct Screens {
    QList<QRect> areas;        // each screen's available area (without panels), the primary first
    bool placesWindows = true; // false on Wayland, where the compositor places every window
};

// The one rule for reopening a window. Stored coordinates and sides beyond what Qt gives a widget
// (QWIDGETSIZE_MAX) count as missing. A stored size is used when each side lies between a
// quarter of the window's designed size and the largest screen's; otherwise the designed size
// is. Where the platform lets programs place windows, a stored frame that overlaps a screen is
// moved (and if need be shrunk) into the screen it overlaps most, so that its title bar can be
// reached; one wholly off every screen opens where a first start does. A first start's designed
// place is kept inside the primary screen the same way, and a window the system places gets at
// most that screen's size. The frame is as the last session measured it; where it was not
// measured, or measured as none (a compositor that draws no frame it tells of), room is left for
// a title bar and borders. The maximized state is kept as it was stored.
WindowPlace placeWindow(const StoredPlace &stored, const DesignedPlace &design, const Screens &screens);

// The stored place as the settings hold it, read strictly: a value of another type, and a
// maximized state other than true or false, is missing.
StoredPlace readPlace(const QSettings &settings);

// Stores the place; a part it lacks (a place or size the platform does not tell, on Wayland)
// leaves the one stored before as it is.
void writePlace(QSettings &settings, const StoredPlace &place);

} // namespace common

#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace common {

// What a program's settings file holds of its window, in logical pixels; any of it may be
// missing or damaged.
struct StoredPlace {
    std::optional<QPoint> framePosition; // the top left corner of the window's frame
    std::optional<QSize> size;           // the client area's
    std::optional<QSize> frameSize;      // the frame's, title bar and borders included
    bool maximized = false;
};

// Where a window opens: its size, and its frame's place, none for where a first start puts it
// (or the system, on Wayland or for a window the system places).
struct WindowPlace {
    std::optional<QPoint> framePosition;
    QSize size;
    bool maximized = false;

    bool operator==(const WindowPlace &) const = default;
};

// What the screens are now.
struct Screens {
    QList<QRect> areas;        // each screen's available area (without panels), the primary first
    bool placesWindows = true; // false on Wayland, where the compositor places every window
};

// The one rule for reopening a window. A stored size is used when each side lies between a
// quarter of the window's designed size and the largest screen's; otherwise the designed size
// is. A place is used where the platform lets programs place windows: a frame that overlaps a
// screen is moved (and if need be shrunk) into the screen it overlaps most, so that its title
// bar can be reached; one wholly off every screen opens where a first start does, its size
// capped to the primary screen. The maximized state is kept as it was stored.
WindowPlace placeWindow(const StoredPlace &stored, QSize designSize, const Screens &screens);

} // namespace common

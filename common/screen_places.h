#pragma once

namespace common {

// Makes the places that screen readers and magnifiers ask of the windows (AT-SPI's extents,
// positions, sizes and hit tests) those of the screen's own pixels, as the X server and the
// tools count them, also under a scale factor: Qt's bridge, in Qt 6.4 and 6.8, gives and takes
// them in Qt's logical pixels, so that at scale 2 a control is said to be at half its place.
// Called once, before the window shows; does nothing without Qt's AT-SPI bridge.
void reportScreenPlacesInDevicePixels();

} // namespace common

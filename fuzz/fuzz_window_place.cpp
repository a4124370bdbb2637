// Fuzzes where a window opens from what its settings file and the screens say: any stored
// numbers place it without an overflow, at a size no screen is too small for, with its frame's
// corner on a screen and a designed place only where the window fits there.

#include "window_place.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The input read front to back; what is past its end reads as zero.
class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), left_(size) {}

    uint8_t byte()
    {
        if (left_ == 0)
            return 0;
        --left_;
        return *data_++;
    }
    int32_t number()
    {
        uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8)
            value |= uint32_t(byte()) << shift;
        int32_t result = 0;
        std::memcpy(&result, &value, sizeof result);
        return result;
    }
    // A number from low to high, as the screens and a program's design have them.
    int between(int low, int high) { return low + int(uint32_t(number()) % uint32_t(high - low + 1)); }

private:
    const uint8_t *data_;
    size_t left_;
};

void require(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input input(data, size);
    // Which parts are there: a place, a size, a frame size stored; maximized; a designed place;
    // a platform that lets programs place windows.
    const uint8_t parts = input.byte();
    common::StoredPlace stored;
    const QPoint at(input.number(), input.number());
    const QSize storedSize(input.number(), input.number());
    const QSize frameSize(input.number(), input.number());
    if (parts & 1)
        stored.framePosition = at;
    if (parts & 2)
        stored.size = storedSize;
    if (parts & 4)
        stored.frameSize = frameSize;
    stored.maximized = parts & 8;
    common::DesignedPlace design{QSize(input.between(1, 4096), input.between(1, 4096)), std::nullopt};
    const QPoint designedAt(input.between(-8192, 8192), input.between(-8192, 8192));
    if (parts & 16)
        design.clientPosition = designedAt;
    common::Screens screens{{}, bool(parts & 32)};
    for (int count = input.byte() % 5; count > 0; --count) {
        const QPoint corner(input.between(-65536, 65536), input.between(-65536, 65536));
        screens.areas.append(QRect(corner, QSize(input.between(1, 16384), input.between(1, 16384))));
    }

    const common::WindowPlace place = common::placeWindow(stored, design, screens);
    require(place.size.width() >= 1 && place.size.height() >= 1);
    require(place.maximized == stored.maximized);
    require(!(place.framePosition && place.clientPosition));
    const auto within = [&place](QSize bound) {
        return place.size.width() <= bound.width() && place.size.height() <= bound.height();
    };
    require(within(design.size) || (stored.size && within(*stored.size)));
    if (!screens.placesWindows || screens.areas.isEmpty())
        require(!place.framePosition && !place.clientPosition);
    if (screens.areas.isEmpty())
        return 0;
    const QRect &primary = screens.areas.first();
    bool fitsAScreen = false;
    bool cornerOnAScreen = false;
    for (const QRect &area : screens.areas) {
        fitsAScreen |= place.size.width() <= area.width() && place.size.height() <= area.height();
        cornerOnAScreen |= place.framePosition && area.contains(*place.framePosition);
    }
    require(fitsAScreen);
    if (place.framePosition)
        require(cornerOnAScreen);
    if (place.clientPosition)
        require(place.clientPosition == design.clientPosition
                && primary.contains(QRect(*place.clientPosition, place.size)));
    if (!place.framePosition && !place.clientPosition)
        require(place.size.width() <= primary.width() && place.size.height() <= primary.height());
    return 0;
}

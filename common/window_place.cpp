#include "window_place.h"

#include <QSettings>

#include <algorithm>

namespace common {
namespace {

// The largest side Qt gives a widget (QWIDGETSIZE_MAX); stored numbers beyond it in either
// direction are damage, and those within leave every sum below overflows.
constexpr int largestStored = (1 << 24) - 1;

// Room for a title bar and borders, where no frame was measured.
constexpr QSize unmeasuredFrame(8, 40);

bool storable(int value) { return value >= -largestStored && value <= largestStored; }

std::optional<QPoint> inRange(const std::optional<QPoint> &point)
{
    return point && storable(point->x()) && storable(point->y()) ? point : std::nullopt;
}

std::optional<QSize> inRange(const std::optional<QSize> &size)
{
    return size && storable(size->width()) && storable(size->height()) ? size : std::nullopt;
}

// The largest width and height any screen offers.
QSize largestArea(const QList<QRect> &areas)
{
    // A default QSize is -1 x -1, so with no screens the result is empty and sane() skips its
    // upper limit.
    QSize largest;
    for (const QRect &area : areas)
        largest = largest.expandedTo(area.size());
    return largest;
}

bool sane(QSize size, QSize designSize, QSize largest)
{
    const QSize smallest = (designSize / 4).expandedTo(QSize(1, 1));
    return size.width() >= smallest.width() && size.height() >= smallest.height()
           && (largest.isEmpty() || (size.width() <= largest.width() && size.height() <= largest.height()));
}

// The frame's borders and title bar, as the last session measured them.
QSize frameExtra(const std::optional<QSize> &size, const std::optional<QSize> &frameSize)
{
    if (!size || !frameSize)
        return unmeasuredFrame;
    const QSize extra = (*frameSize - *size).expandedTo(QSize(0, 0)).boundedTo(QSize(100, 100));
    return extra.isNull() ? unmeasuredFrame : extra;
}

// The screen the frame overlaps most, if any.
std::optional<QRect> screenUnder(const QRect &frame, const QList<QRect> &areas)
{
    std::optional<QRect> best;
    // Starting at 0 leaves out screens the frame does not overlap; on equal overlaps the earlier
    // screen stays.
    qint64 bestOverlap = 0;
    for (const QRect &area : areas) {
        const QRect overlap = area.intersected(frame);
        const qint64 size = qint64(overlap.width()) * overlap.height();
        if (size > bestOverlap) {
            bestOverlap = size;
            best = area;
        }
    }
    return best;
}

} // namespace

WindowPlace placeWindow(const StoredPlace &stored, const DesignedPlace &design, const Screens &screens)
{
    const std::optional<QPoint> storedAt = inRange(stored.framePosition);
    const std::optional<QSize> storedSize = inRange(stored.size);
    WindowPlace place{std::nullopt, std::nullopt, design.size, stored.maximized};
    if (storedSize && sane(*storedSize, design.size, largestArea(screens.areas)))
        place.size = *storedSize;
    if (screens.areas.isEmpty())
        return place;
    const QSize extra = frameExtra(storedSize, inRange(stored.frameSize));

    // The frame's place inside the area, the size shrunk where the frame is larger.
    const auto fitInto = [&](const QRect &area, QPoint frameAt) {
        place.size = place.size.boundedTo((area.size() - extra).expandedTo(QSize(1, 1)));
        const QSize frame = place.size + extra;
        return QPoint(
            std::clamp(frameAt.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())),
            std::clamp(frameAt.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
    };
    if (screens.placesWindows && storedAt) {
        if (const std::optional<QRect> area =
                screenUnder(QRect(*storedAt, place.size + extra), screens.areas)) {
            place.framePosition = fitInto(*area, *storedAt);
            return place;
        }
    }
    const QRect &primary = screens.areas.first();
    if (!screens.placesWindows || !design.clientPosition) {
        fitInto(primary, primary.topLeft());
        return place;
    }
    // The side borders alike, the title bar above, the bottom border as thick as a side: a guess.
    // The designed place is kept where the client area lies on the screen with the borders at its
    // sides and bottom (the designed top leaves room for the title bar); else the frame around it
    // is moved inside, by its own place, which the window manager takes whatever its parts are.
    const int side = extra.width() / 2;
    const int bottom = std::min(extra.height(), side);
    const QRect bordered(*design.clientPosition - QPoint(side, 0), place.size + QSize(extra.width(), bottom));
    if (primary.contains(bordered))
        place.clientPosition = design.clientPosition;
    else
        place.framePosition =
            fitInto(primary, *design.clientPosition - QPoint(side, extra.height() - bottom));
    return place;
}

namespace {

constexpr QLatin1StringView positionKey("window/position");
constexpr QLatin1StringView sizeKey("window/size");
constexpr QLatin1StringView frameSizeKey("window/frameSize");
constexpr QLatin1StringView maximizedKey("window/maximized");

// A stored value of the type asked for; a missing or damaged one is none.
template <typename T> std::optional<T> storedValue(const QSettings &settings, QLatin1StringView key)
{
    const QVariant value = settings.value(key);
    if (value.typeId() != QMetaType::fromType<T>().id())
        return std::nullopt;
    return value.value<T>();
}

// true or false, as written (a file holds the text, a value set in this run the bool).
bool storedFlag(const QSettings &settings, QLatin1StringView key)
{
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return value.typeId() == QMetaType::QString && value.toString() == u"true";
}

} // namespace

StoredPlace readPlace(const QSettings &settings)
{
    return {storedValue<QPoint>(settings, positionKey), storedValue<QSize>(settings, sizeKey),
            storedValue<QSize>(settings, frameSizeKey), storedFlag(settings, maximizedKey)};
}

void writePlace(QSettings &settings, const StoredPlace &place)
{
    if (place.framePosition)
        settings.setValue(positionKey, *place.framePosition);
    if (place.size)
        settings.setValue(sizeKey, *place.size);
    if (place.frameSize)
        settings.setValue(frameSizeKey, *place.frameSize);
    settings.setValue(maximizedKey, place.maximized);
}

} // namespace common

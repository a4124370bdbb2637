/*
 * Settles a window's size first and its position after, since the overlap with the screens is
 * measured with the chosen size plus the frame. sane() accepts or drops the stored size,
 * screenUnder() picks the screen, and the size is capped to that screen before the frame is moved
 * inside it. Without a usable place the first screen caps the size.
 */
#include "window_place.h"

#include <algorithm>

namespace common {
namespace {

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

WindowPlace placeWindow(const StoredPlace &stored, QSize designSize, const Screens &screens)
{
    WindowPlace place{std::nullopt, designSize, stored.maximized};
    if (stored.size && sane(*stored.size, designSize, largestArea(screens.areas)))
        place.size = *stored.size;
    // The frame's borders and title bar, as the last session measured them.
    QSize frameExtra(0, 0);
    // Each side is held between 0 and 100, so a damaged frame size cannot take more than 100
    // pixels from the client.
    if (stored.size && stored.frameSize)
        frameExtra = (*stored.frameSize - *stored.size).expandedTo(QSize(0, 0)).boundedTo(QSize(100, 100));

    const auto capTo = [&](const QRect &area) {
        place.size = place.size.boundedTo((area.size() - frameExtra).expandedTo(QSize(1, 1)));
    };
    if (!screens.placesWindows || !stored.framePosition) {
        if (!screens.areas.isEmpty())
            capTo(screens.areas.first());
        return place;
    }
    QRect frame(*stored.framePosition, place.size + frameExtra);
    const std::optional<QRect> area = screenUnder(frame, screens.areas);
    if (!area) {
        if (!screens.areas.isEmpty())
            capTo(screens.areas.first());
        return place;
    }
    capTo(*area);
    frame.setSize(place.size + frameExtra);
    // right() is the last column inside, hence the + 1. The max() keeps clamp's upper bound from
    // falling below its lower one when the frame is wider than the area.
    frame.moveLeft(
        std::clamp(frame.left(), area->left(), std::max(area->left(), area->right() + 1 - frame.width())));
    frame.moveTop(
        std::clamp(frame.top(), area->top(), std::max(area->top(), area->bottom() + 1 - frame.height())));
    place.framePosition = frame.topLeft();
    return place;
}

} // namespace common

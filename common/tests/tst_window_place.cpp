/*
 * Runs placeWindow() over a table of stored places and screen sets and compares the three fields
 * of its result. Rows with every field present build their input with stored(), which adds a fixed
 * frame to the client size, so expected places and sizes follow from the screen's edges less that
 * frame. The screens are plain rectangles, so the results don't depend on the display the test
 * runs on.
 */
#include "window_place.h"

#include <QTest>

using common::placeWindow;
using common::Screens;
using common::StoredPlace;
using common::WindowPlace;

// addColumn() and QFETCH carry these types through the test table by their metatypes.
Q_DECLARE_METATYPE(StoredPlace)
Q_DECLARE_METATYPE(Screens)
Q_DECLARE_METATYPE(WindowPlace)

namespace {

// The clock's designed client size, and the frame an X11 window manager draws around it.
constexpr QSize design(286, 150);
constexpr QSize frame(2, 24);

const QRect wide(0, 0, 1280, 1024);
const QRect small(0, 0, 800, 600);
const QRect rightOfWide(1280, 0, 1920, 1080);

// A client of 640 x 480 gets a frame of 642 x 504. Rows that leave a field out build their
// StoredPlace themselves.
StoredPlace stored(QPoint at, QSize size, bool maximized = false)
{
    return {at, size, size + frame, maximized};
}

} // namespace

class WindowPlaceTest : public QObject {
    Q_OBJECT

private slots:
    void placesWhereItFits_data()
    {
        QTest::addColumn<StoredPlace>("stored");
        QTest::addColumn<Screens>("screens");
        QTest::addColumn<WindowPlace>("expected");

        const Screens x11{{wide}, true};
        QTest::newRow("nothing stored") << StoredPlace{} << x11 << WindowPlace{std::nullopt, design};
        QTest::newRow("on the screen")
            << stored({333, 222}, {640, 480}) << x11 << WindowPlace{QPoint(333, 222), {640, 480}};
        QTest::newRow("a size without a place")
            << StoredPlace{std::nullopt, QSize(640, 480), std::nullopt, false} << x11
            << WindowPlace{std::nullopt, {640, 480}};
        // The clock 62 px past the right edge of a screen that got smaller: moved back inside,
        // its whole frame, title bar buttons and all.
        QTest::newRow("partly off the right edge")
            << stored({800 - 300 + 62, 100}, {300, 200}) << Screens{{small}, true}
            << WindowPlace{QPoint(800 - 302, 100), {300, 200}};
        // The frame still overlaps the screen by 639 x 474, so it is moved rather than dropped,
        // and both coordinates rise to 0.
        QTest::newRow("title bar above the screen")
            << stored({-3, -30}, {640, 480}) << x11 << WindowPlace{QPoint(0, 0), {640, 480}};
        // The frame is 504 high and would end at 1404, so its top moves up to 1024 - 504 = 520 and
        // its left edge to 0.
        QTest::newRow("partly off the left and bottom")
            << stored({-100, 900}, {640, 480}) << x11 << WindowPlace{QPoint(0, 1024 - 504), {640, 480}};
        QTest::newRow("wholly off every screen")
            << stored({9000, -9000}, {640, 480}) << x11 << WindowPlace{std::nullopt, {640, 480}};
        // 1000 x 700 passes the size check against 1920 x 1080, but the frame lies on the 800 x
        // 600 screen, which leaves 798 x 576 for the client; that frame fills the screen, hence
        // the place 0, 0.
        QTest::newRow("larger than this screen, but it fits the largest")
            << stored({50, 50}, {1000, 700}) << Screens{{small, rightOfWide}, true}
            << WindowPlace{QPoint(0, 0), {798, 576}};
        // 1300 exceeds the screen's 1280, so the whole size is dropped, its fitting height too,
        // while the place is kept.
        QTest::newRow("larger than the largest screen")
            << stored({10, 10}, {1300, 500}) << x11 << WindowPlace{QPoint(10, 10), design};
        QTest::newRow("30000 x 30000")
            << stored({0, 0}, {30000, 30000}) << x11 << WindowPlace{QPoint(0, 0), design};
        QTest::newRow("5 x 5") << stored({100, 100}, {5, 5}) << x11 << WindowPlace{QPoint(100, 100), design};
        // QSize division rounds, so a quarter of 286 x 150 is 72 x 38, the smallest size accepted.
        QTest::newRow("a quarter of the design is still a choice")
            << stored({100, 100}, design / 4) << x11 << WindowPlace{QPoint(100, 100), design / 4};
        QTest::newRow("negative size")
            << stored({100, 100}, {-640, 480}) << x11 << WindowPlace{QPoint(100, 100), design};
        QTest::newRow("two screens, on the second")
            << stored({1500, 300}, {640, 480}) << Screens{{wide, rightOfWide}, true}
            << WindowPlace{QPoint(1500, 300), {640, 480}};
        // The frame starts at 1500, past the only screen's 1280 columns, so nothing overlaps and
        // the place is dropped.
        QTest::newRow("two screens, the stored one gone")
            << stored({1500, 300}, {640, 480}) << x11 << WindowPlace{std::nullopt, {640, 480}};
        // The client passes the size check, being within 800 x 600; only its frame, 801 x 614, is
        // too large, so the size is capped to the first screen even though the place is dropped.
        QTest::newRow("gone, and its frame too large for the screen left")
            << stored({1500, 100}, {799, 590}) << Screens{{small}, true}
            << WindowPlace{std::nullopt, {798, 576}};
        QTest::newRow("maximized: its normal place kept")
            << stored({333, 222}, {640, 480}, true) << x11 << WindowPlace{QPoint(333, 222), {640, 480}, true};
        QTest::newRow("maximized, the normal place off the screen")
            << stored({9000, 0}, {640, 480}, true) << x11 << WindowPlace{std::nullopt, {640, 480}, true};
        // Wayland: the compositor places windows, whatever place was stored.
        const Screens wayland{{wide}, false};
        QTest::newRow("Wayland, a place stored")
            << stored({333, 222}, {640, 480}) << wayland << WindowPlace{std::nullopt, {640, 480}};
        QTest::newRow("Wayland, a meaningless place")
            << stored({-3, -30}, {640, 480}) << wayland << WindowPlace{std::nullopt, {640, 480}};
        // The size check applies even where the place is ignored.
        QTest::newRow("Wayland, 30000 x 30000")
            << stored({0, 0}, {30000, 30000}) << wayland << WindowPlace{std::nullopt, design};
        QTest::newRow("Wayland, maximized")
            << stored({0, 0}, {640, 480}, true) << wayland << WindowPlace{std::nullopt, {640, 480}, true};
        // A file of an older version has no frame size: the place is kept inside by the client's.
        QTest::newRow("no frame size stored")
            << StoredPlace{QPoint(700, 100), QSize(300, 200), std::nullopt, false} << Screens{{small}, true}
            << WindowPlace{QPoint(500, 100), {300, 200}};
    }

    void placesWhereItFits()
    {
        QFETCH(StoredPlace, stored);
        QFETCH(Screens, screens);
        QFETCH(WindowPlace, expected);
        const WindowPlace place = placeWindow(stored, design, screens);
        // Comparing field by field lets a failure name the one that differs.
        QCOMPARE(place.framePosition, expected.framePosition);
        QCOMPARE(place.size, expected.size);
        QCOMPARE(place.maximized, expected.maximized);
    }
};

QTEST_APPLESS_MAIN(WindowPlaceTest)
#include "tst_window_place.moc"

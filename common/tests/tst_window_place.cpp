/*
 * Checks how placeWindow chooses a window's position and size from a stored place, a designed
 * place and the screens, and how readPlace and writePlace carry a stored place through a settings
 * file. The screens are plain rectangles and no window is opened, so a row can describe any
 * monitor layout. The helper stored() builds inputs, while framed(), designed() and systemPlaced()
 * build the possible results: a frame position, a client position, or neither. The file tests
 * write INI files in a temporary folder and compare what is read back.
 */
#include "window_place.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

using common::DesignedPlace;
using common::placeWindow;
using common::Screens;
using common::StoredPlace;
using common::WindowPlace;

// Test data columns and QFETCH carry values through QVariant, which needs these types declared as
// metatypes, outside any namespace and ahead of their first use.
Q_DECLARE_METATYPE(StoredPlace)
Q_DECLARE_METATYPE(DesignedPlace)
Q_DECLARE_METATYPE(Screens)
Q_DECLARE_METATYPE(WindowPlace)

namespace {

// The clock's designed client size, which the system places, and the frame an X11 window
// manager draws around it.
constexpr QSize design(286, 150);
// Without a designed position, a window that has no usable stored place is left to the system, so
// the clock rows then expect systemPlaced(), where the calculator rows expect a position.
const DesignedPlace clockDesign{design, std::nullopt};
// The sum of the borders on both sides, not one border: a client area of 640 x 480 has a frame of
// 642 x 504.
constexpr QSize frame(2, 24);
// The larger calculator's client area and menu bar, at their designed place.
const DesignedPlace calculator{{715, 285}, QPoint(256, 135)};

const QRect wide(0, 0, 1280, 1024);
const QRect small(0, 0, 800, 600);
const QRect smallest(0, 0, 640, 480);
// Begins at the column where the wide screen ends, so x = 1500 lies on this screen and off that
// one.
const QRect rightOfWide(1280, 0, 1920, 1080);

// The position is the frame's top left corner, while the size is the client area's. For a
// maximized window both describe its normal state.
StoredPlace stored(QPoint at, QSize size, bool maximized = false)
{
    return {at, size, size + frame, maximized};
}

// A window opened at a stored frame's place, at the designed place, or where the system puts it.
WindowPlace framed(QPoint at, QSize size, bool maximized = false)
{
    return {at, std::nullopt, size, maximized};
}
// The position here is the client area's, so the frame starts further up and left. The maximized
// state is not given and stays false.
WindowPlace designed(QPoint clientAt, QSize size) { return {std::nullopt, clientAt, size}; }
WindowPlace systemPlaced(QSize size, bool maximized = false)
{
    return {std::nullopt, std::nullopt, size, maximized};
}

} // namespace

class WindowPlaceTest : public QObject {
    Q_OBJECT

private slots:
    void placesWhereItFits_data()
    {
        QTest::addColumn<StoredPlace>("stored");
        QTest::addColumn<DesignedPlace>("design");
        QTest::addColumn<Screens>("screens");
        QTest::addColumn<WindowPlace>("expected");

        const Screens x11{{wide}, true};
        QTest::newRow("nothing stored") << StoredPlace{} << clockDesign << x11 << systemPlaced(design);
        QTest::newRow("on the screen")
            << stored({333, 222}, {640, 480}) << clockDesign << x11 << framed({333, 222}, {640, 480});
        // Size and position are judged apart: the size is kept though there is no position to go
        // with it.
        QTest::newRow("a size without a place")
            << StoredPlace{std::nullopt, QSize(640, 480), std::nullopt, false} << clockDesign << x11
            << systemPlaced({640, 480});
        // The clock 62 px past the right edge of a screen that got smaller: moved back inside,
        // its whole frame, title bar buttons and all.
        QTest::newRow("partly off the right edge")
            << stored({800 - 300 + 62, 100}, {300, 200}) << clockDesign << Screens{{small}, true}
            << framed({800 - 302, 100}, {300, 200});
        // The frame's corner is clamped to the screen's, which brings the title bar back into
        // reach.
        QTest::newRow("title bar above the screen")
            << stored({-3, -30}, {640, 480}) << clockDesign << x11 << framed({0, 0}, {640, 480});
        // The frame is 504 high, so from y = 900 it would end at 1404. It moves up to 1024 - 504 =
        // 520, and x goes from -100 to 0.
        QTest::newRow("partly off the left and bottom")
            << stored({-100, 900}, {640, 480}) << clockDesign << x11 << framed({0, 1024 - 504}, {640, 480});
        // No part of the frame is on a screen, so the position is dropped rather than clamped. The
        // size is still good and stays.
        QTest::newRow("wholly off every screen")
            << stored({9000, -9000}, {640, 480}) << clockDesign << x11 << systemPlaced({640, 480});
        // The size is accepted because 1000 x 700 fits the 1920 x 1080 screen, then cut to the
        // screen the window opens on: 800 - 2 = 798 and 600 - 24 = 576.
        QTest::newRow("larger than this screen, but it fits the largest")
            << stored({50, 50}, {1000, 700}) << clockDesign << Screens{{small, rightOfWide}, true}
            << framed({0, 0}, {798, 576});
        // The client size alone decides whether a size is accepted, and 1280 equals the screen's
        // width. The frame would be 1282 wide, so the client area shrinks to 1278.
        QTest::newRow("as wide as the largest screen")
            << stored({0, 0}, {1280, 480}) << clockDesign << x11 << framed({0, 0}, {1278, 480});
        // At 1300 the width exceeds every screen, so the whole size gives way to the design, not
        // just the width. The position is kept.
        QTest::newRow("larger than the largest screen")
            << stored({10, 10}, {1300, 500}) << clockDesign << x11 << framed({10, 10}, design);
        QTest::newRow("30000 x 30000")
            << stored({0, 0}, {30000, 30000}) << clockDesign << x11 << framed({0, 0}, design);
        QTest::newRow("5 x 5") << stored({100, 100}, {5, 5}) << clockDesign << x11
                               << framed({100, 100}, design);
        // The division rounds to 72 x 38, which is kept, while the 5 x 5 of the row above is
        // replaced by the design.
        QTest::newRow("a quarter of the design is still a choice")
            << stored({100, 100}, design / 4) << clockDesign << x11 << framed({100, 100}, design / 4);
        QTest::newRow("negative size")
            << stored({100, 100}, {-640, 480}) << clockDesign << x11 << framed({100, 100}, design);
        QTest::newRow("two screens, on the second")
            << stored({1500, 300}, {640, 480}) << clockDesign << Screens{{wide, rightOfWide}, true}
            << framed({1500, 300}, {640, 480});
        QTest::newRow("two screens, the stored one gone")
            << stored({1500, 300}, {640, 480}) << clockDesign << x11 << systemPlaced({640, 480});
        // 799 x 590 fits 800 x 600, but its frame of 801 x 614 does not. The size is cut to leave
        // room for the frame even when the system chooses the position.
        QTest::newRow("gone, and its frame too large for the screen left")
            << stored({1500, 100}, {799, 590}) << clockDesign << Screens{{small}, true}
            << systemPlaced({798, 576});
        QTest::newRow("maximized: its normal place kept")
            << stored({333, 222}, {640, 480}, true) << clockDesign << x11
            << framed({333, 222}, {640, 480}, true);
        QTest::newRow("maximized, the normal place off the screen")
            << stored({9000, 0}, {640, 480}, true) << clockDesign << x11 << systemPlaced({640, 480}, true);

        // A first start, or a stored place off every screen, opens at the designed place where
        // the client area and its frame's borders fit the primary screen there, else with the
        // frame moved inside: where no frame was measured, 8 x 40 px are left for one, guessed
        // as 4 px to each side and below and 36 above.
        QTest::newRow("first start, the designed place fits")
            << StoredPlace{} << calculator << x11 << designed({256, 135}, {715, 285});
        // The guessed 36 px above would start at 27 - 36 = -9, yet the designed place stands. On
        // the left, 4 px is just enough for the guessed border.
        QTest::newRow("first start, the designed top less than a title bar down")
            << StoredPlace{} << DesignedPlace{{782, 607}, QPoint(4, 27)}
            << Screens{{QRect(0, 0, 800, 800)}, true} << designed({4, 27}, {782, 607});
        // The client area would end at 256 + 715 = 971. With 8 px of borders the frame is 723
        // wide, so it moves to x = 77; its top is 135 - 36 = 99.
        QTest::newRow("first start on 800 x 600")
            << StoredPlace{} << calculator << Screens{{small}, true} << framed({800 - 723, 99}, {715, 285});
        // Even at x = 0 the 723 px frame is too wide, so the client area is cut to 640 - 8 = 632.
        // The height fits: 99 + 325 = 424.
        QTest::newRow("first start on 640 x 480")
            << StoredPlace{} << calculator << Screens{{smallest}, true} << framed({0, 99}, {632, 285});
        // Here the left edge is what fails: the frame would start at 256 - 4 = 252, before the
        // screen's 300. Clamping has to use the screen's own origin, not zero.
        QTest::newRow("first start on a screen right of a panel")
            << StoredPlace{} << calculator << Screens{{QRect(300, 0, 1000, 700)}, true}
            << framed({300, 99}, {715, 285});
        // The measured frame of 642 x 504 is used instead of the guess, so the furthest corner
        // that fits is (158, 96).
        QTest::newRow("off every screen, the designed place clamped with the stored frame")
            << stored({9000, -9000}, {640, 480}) << calculator << Screens{{small}, true}
            << framed({800 - 642, 600 - 504}, {640, 480});
        QTest::newRow("off every screen, larger than the screen")
            << stored({9000, 0}, {1000, 700}) << calculator << Screens{{small, rightOfWide}, true}
            << framed({0, 0}, {798, 576});

        // A compositor that drew no frame (a tiling one: frame size = size) measured none: the
        // next session leaves room for a title bar.
        QTest::newRow("a tiled size, no frame measured")
            << StoredPlace{QPoint(0, 0), QSize(1916, 1053), QSize(1916, 1053), false} << clockDesign
            << Screens{{QRect(0, 0, 1920, 1080)}, true} << framed({0, 0}, {1912, 1040});
        // The frame equals the size, so it counts as unmeasured and 8 x 40 px are set aside: 1920
        // - 8 = 1912 and 1080 - 40 = 1040. Nothing is left over to shift within, hence (0, 0).
        QTest::newRow("a tiled size without a place")
            << StoredPlace{std::nullopt, QSize(1916, 1053), QSize(1916, 1053), false} << calculator
            << Screens{{QRect(0, 0, 1920, 1080)}, true} << framed({0, 0}, {1912, 1040});
        // A file of an older version has no frame size: room is left for one.
        QTest::newRow("no frame size stored")
            << StoredPlace{QPoint(700, 100), QSize(300, 200), std::nullopt, false} << clockDesign
            << Screens{{small}, true} << framed({492, 100}, {300, 200});

        // Numbers no screen has are damage, and no sum of them overflows.
        QTest::newRow("a place near 2^31") << stored({INT_MAX - 10, INT_MAX - 10}, {640, 480}) << clockDesign
                                           << x11 << systemPlaced({640, 480});
        QTest::newRow("a place near -2^31") << stored({INT_MIN, INT_MIN}, {640, 480}) << calculator << x11
                                            << designed({256, 135}, {640, 480});
        // An impossible frame size is ignored by itself; the position and client size beside it
        // are still used.
        QTest::newRow("a frame of -2^31")
            << StoredPlace{QPoint(100, 100), QSize(640, 480), QSize(INT_MIN, INT_MIN), false} << clockDesign
            << x11 << framed({100, 100}, {640, 480});
        QTest::newRow("a size of 2^31 - 1")
            << StoredPlace{QPoint(100, 100), QSize(INT_MAX, INT_MAX), QSize(INT_MAX, INT_MAX), false}
            << clockDesign << x11 << framed({100, 100}, design);
        QTest::newRow("a frame of 2^31 - 1")
            << StoredPlace{QPoint(100, 100), QSize(640, 480), QSize(INT_MAX, INT_MAX), false} << clockDesign
            << x11 << framed({100, 100}, {640, 480});

        // Wayland: the compositor places windows, whatever place was stored.
        const Screens wayland{{wide}, false};
        // Both the stored and the designed position are dropped, since the second value of the
        // screens is false; only the size goes through.
        QTest::newRow("Wayland, a place stored")
            << stored({333, 222}, {640, 480}) << calculator << wayland << systemPlaced({640, 480});
        QTest::newRow("Wayland, a meaningless place")
            << stored({-3, -30}, {640, 480}) << clockDesign << wayland << systemPlaced({640, 480});
        // The size is still checked against the screens where positions are not used.
        QTest::newRow("Wayland, 30000 x 30000")
            << stored({0, 0}, {30000, 30000}) << clockDesign << wayland << systemPlaced(design);
        QTest::newRow("Wayland, maximized")
            << stored({0, 0}, {640, 480}, true) << clockDesign << wayland << systemPlaced({640, 480}, true);
    }

    void placesWhereItFits()
    {
        // The fetched stored and design hide the helper function and the constant of the same
        // names inside this method.
        QFETCH(StoredPlace, stored);
        QFETCH(DesignedPlace, design);
        QFETCH(Screens, screens);
        QFETCH(WindowPlace, expected);
        const WindowPlace place = placeWindow(stored, design, screens);
        // Compared field by field, so a failure names the field that differs.
        QCOMPARE(place.framePosition, expected.framePosition);
        QCOMPARE(place.clientPosition, expected.clientPosition);
        QCOMPARE(place.size, expected.size);
        QCOMPARE(place.maximized, expected.maximized);
    }

    // What a settings file holds is read as written, or not at all.
    void readsTheFileStrictly_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<StoredPlace>("expected");
        QTest::newRow("as written") << QByteArray("position=@Point(333 222)\nsize=@Size(640 480)\n"
                                                  "frameSize=@Size(642 504)\nmaximized=true\n")
                                    << stored({333, 222}, {640, 480}, true);
        QTest::newRow("not maximized") << QByteArray("maximized=false\n")
                                       << StoredPlace{std::nullopt, std::nullopt, std::nullopt, false};
        // Only the word true maximizes. QVariant's own conversion to bool would take both banana
        // and 1 as true, so these two rows fail if the reader relies on it.
        QTest::newRow("maximized=banana") << QByteArray("maximized=banana\n")
                                          << StoredPlace{std::nullopt, std::nullopt, std::nullopt, false};
        QTest::newRow("maximized=1") << QByteArray("maximized=1\n")
                                     << StoredPlace{std::nullopt, std::nullopt, std::nullopt, false};
        // Without the @Point marker the value is a plain string and is refused. Each key stands
        // alone, so the valid size beside it is still read.
        QTest::newRow("a place as plain text")
            << QByteArray("position=333 222\nsize=@Size(640 480)\n")
            << StoredPlace{std::nullopt, QSize(640, 480), std::nullopt, false};
        QTest::newRow("a size of the wrong type")
            << QByteArray("position=@Point(333 222)\nsize=@Point(640 480)\n")
            << StoredPlace{QPoint(333, 222), std::nullopt, std::nullopt, false};
    }

    void readsTheFileStrictly()
    {
        QFETCH(QByteArray, file);
        QFETCH(StoredPlace, expected);
        const QTemporaryDir folder;
        QFile ini(folder.filePath(QStringLiteral("place.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[window]\n" + file);
        // Closing flushes the text to disk before QSettings opens the same file.
        ini.close();
        const QSettings settings(ini.fileName(), QSettings::IniFormat);
        const StoredPlace place = common::readPlace(settings);
        QCOMPARE(place.framePosition, expected.framePosition);
        QCOMPARE(place.size, expected.size);
        QCOMPARE(place.frameSize, expected.frameSize);
        QCOMPARE(place.maximized, expected.maximized);
    }

    // On Wayland nothing but the maximized state is told: the place and size an X11 session
    // stored are kept for the next one.
    void keepsWhatThePlatformDoesNotTell()
    {
        const QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("place.ini"));
        {
            // The block ends the settings object's life, and its destructor writes pending changes
            // out, as the end of a session would.
            QSettings settings(file, QSettings::IniFormat);
            common::writePlace(settings, stored({333, 222}, {640, 480}));
        }
        {
            QSettings settings(file, QSettings::IniFormat);
            // The absent fields must leave their keys untouched; removing or blanking them would
            // lose the position and sizes stored above.
            common::writePlace(settings, {std::nullopt, std::nullopt, std::nullopt, true});
        }
        const QSettings settings(file, QSettings::IniFormat);
        const StoredPlace place = common::readPlace(settings);
        // These three values come from the first write, the maximized state from the second.
        QCOMPARE(place.framePosition, QPoint(333, 222));
        QCOMPARE(place.size, QSize(640, 480));
        QCOMPARE(place.frameSize, QSize(640, 480) + frame);
        QVERIFY(place.maximized);
    }
};

// No application object is created: the screens are passed in as data, and the settings are opened
// by file name.
QTEST_APPLESS_MAIN(WindowPlaceTest)
#include "tst_window_place.moc"

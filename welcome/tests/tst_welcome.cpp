/*
 * Checks the banner window from outside: each test builds its own WelcomeWindow, finds controls by
 * name and compares their texts, geometry, pixels or answers to clicks. Functions ending in _data
 * fill a table first, and Qt Test then runs the function of the same name once per row, so no
 * window carries over between rows. Pixel tests go through banner(), which starts and enlarges the
 * window before grabbing it. Tests of ending the program create a ServiceRecorder before the
 * window and read its endRequests.
 */
#include "testsupport.h"
#include "welcome_window.h"

#include <QLabel>
#include <QPushButton>

using testing::child;

namespace {

const QColor background(0x40, 0x00, 0x00);
const QColor lightYellow(0xFF, 0xFF, 0x80);
const QColor darkBlue(0x00, 0x00, 0xC0);
const QColor orange(0xFF, 0x80, 0x00);
const QColor cyan(0x00, 0xFF, 0xFF);

// The whole banner, in a window large enough to show the end of the line and the button.
QImage banner(welcome::WelcomeWindow &window)
{
    common::startForm(window);
    // The form's own client area is 312 x 209 pixels, while the button reaches x 713 and y 537 and
    // the line reaches x 824, so a grab at the original size would miss them.
    window.resize(840, 560);
    return window.clientArea()->grab().toImage();
}

// The distinct colours in one area of a picture.
QSet<QRgb> coloursIn(const QImage &picture, QRect area)
{
    // Alpha is forced to FF in every key because QColor::rgb() returns an opaque value too; a
    // differing alpha byte would make contains() miss a colour that is there.
    QSet<QRgb> colours;
    // right() and bottom() are the last column and row inside a QRect, hence <=: QRect(2, 2, 40,
    // 15) covers x 2 to 41 and y 2 to 16.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            colours.insert(picture.pixel(x, y) | 0xFF000000);
    return colours;
}

} // namespace

class WelcomeTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testing::setUpApplication(QStringLiteral("Реклама")); }

    void labelsSayTheirTextsLetterForLetter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        // Places are pixels, 15 twips each: Label1's 840, 360, 10095, 1335 in the window's
        // constructor become 56, 24, 673, 89.
        QTest::addColumn<QRect>("place");
        // Three Cyrillic capital О, a space, the name in straight double quotes.
        QTest::newRow("Label1") << "Label1" << QString::fromUtf16(u"\u041E\u041E\u041E \u0022Orvantik\u0022")
                                << QRect(56, 24, 673, 89);
        QTest::newRow("Label2") << "Label2"
                                << "Пластиковые окна и двери, тёплые полы, отопительные сиситемы"
                                << QRect(496, 200, 241, 193);
    }
    void labelsSayTheirTextsLetterForLetter()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QRect, place);
        welcome::WelcomeWindow window;
        auto *label = child<QLabel>(&window, name);
        QCOMPARE(label->text(), caption);
        QCOMPARE(label->geometry(), place);
        QCOMPARE(label->font().pointSizeF(), 18.0);
        QVERIFY(label->font().bold());
        QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QVERIFY(label->wordWrap());
        QVERIFY(label->frameWidth() > 0);
        const QImage shown = label->grab().toImage();
        // The sample has to miss both border and text to hit the plain background; for Label1 it
        // is the point (336, 85).
        QCOMPARE(shown.pixelColor(label->width() / 2, label->height() - 4), lightYellow);
        QVERIFY(shown.pixelColor(0, 0) != lightYellow); // the border
    }

    void buttonAndShapesAtTheirPlaces()
    {
        welcome::WelcomeWindow window;
        QVERIFY(testing::startAndActivate(window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Добро пожаловать"));
        QCOMPARE(window.clientArea()->size(), QSize(312, 209));
        auto *end = child<QPushButton>(&window, "Command1");
        QCOMPARE(end->text(), QStringLiteral("Конец"));
        QCOMPARE(end->geometry(), QRect(544, 456, 169, 81));
        QCOMPARE(QApplication::focusWidget(), end);
        // Command1 is the one stop in the tab order, so Tab must bring the focus back to it.
        QTest::keyClick(end, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), end);

        auto *rectangle = child<common::Shape>(&window, "Shape1");
        auto *rounded = child<common::Shape>(&window, "Shape2");
        QCOMPARE(rectangle->geometry(), QRect(24, 208, 193, 265));
        QCOMPARE(rounded->geometry(), QRect(120, 296, 281, 153));
        QCOMPARE(rectangle->look().kind, common::ShapeLook::Kind::Rectangle);
        QCOMPARE(rounded->look().kind, common::ShapeLook::Kind::RoundedRectangle);
    }

    void lineRunsFromTheLeftEdgeTo12360Twips()
    {
        welcome::WelcomeWindow window;
        const QImage shown = banner(window);
        // 4 pixels thick around y = 160, from x = 0 to x = 824 (12360 twips).
        for (const int x : {0, 300, 823})
            for (int y = 158; y <= 161; ++y)
                QCOMPARE(shown.pixelColor(x, y), darkBlue);
        // The line fills rows 158 to 161 and ends at column 823; these samples lie just beyond,
        // which bounds its thickness and its length.
        QCOMPARE(shown.pixelColor(300, 156), background);
        QCOMPARE(shown.pixelColor(300, 163), background);
        QCOMPARE(shown.pixelColor(826, 160), background);
        QCOMPARE(child<common::Line>(&window, "Line1")->color(), darkBlue);
    }

    void hatchesShowTheirColoursAndTheBackground_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QList<QColor>>("present");
        QTest::addColumn<QList<QColor>>("absent");
        // Inner areas, clear of the borders and of the rounded corners.
        QTest::newRow("window") << QRect(2, 2, 40, 15) << QList{background} << QList{orange, cyan, darkBlue};
        // Ends at x 116 and y 292, short of Shape2, which begins at x 120 and y 296.
        QTest::newRow("rectangle alone")
            << QRect(27, 211, 90, 82) << QList{orange, background} << QList{cyan};
        // Starts at x 222, past Shape1's last column, 216.
        QTest::newRow("rounded alone")
            << QRect(222, 320, 150, 110) << QList{cyan, background} << QList{orange};
        // The shapes share x 120 to 216 and y 296 to 448, and this area stays 3 pixels inside
        // that. Both hatch colours and the background must appear, so neither shape may hide the
        // other.
        QTest::newRow("overlap") << QRect(123, 299, 91, 147) << QList{cyan, orange, background}
                                 << QList<QColor>{};
    }
    void hatchesShowTheirColoursAndTheBackground()
    {
        QFETCH(QRect, area);
        QFETCH(QList<QColor>, present);
        QFETCH(QList<QColor>, absent);
        welcome::WelcomeWindow window;
        const QSet<QRgb> colours = coloursIn(banner(window), area);
        for (const QColor &colour : present)
            QVERIFY2(colours.contains(colour.rgb()), qPrintable(colour.name()));
        for (const QColor &colour : absent)
            QVERIFY2(!colours.contains(colour.rgb()), qPrintable(colour.name()));
    }

    void clicksOnTheBannerDoNothing_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::newRow("Label1") << QPoint(390, 60);
        QTest::newRow("Label2") << QPoint(600, 300);
        QTest::newRow("Line1") << QPoint(400, 160);
        QTest::newRow("Shape1") << QPoint(60, 250);
        QTest::newRow("Shape2") << QPoint(300, 380);
        QTest::newRow("both shapes") << QPoint(170, 350);
    }
    void clicksOnTheBannerDoNothing()
    {
        QFETCH(QPoint, point);
        testing::ServiceRecorder recorder;
        welcome::WelcomeWindow window;
        const QImage before = banner(window);
        QWidget *target = window.clientArea()->childAt(point);
        // childAt() gives null where no child widget is hit; the click then goes to the client
        // area itself. mapFrom() is needed because QTest expects a position relative to the
        // clicked widget.
        if (!target)
            target = window.clientArea();
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier,
                          target->mapFrom(window.clientArea(), point));
        QTest::mouseDClick(target, Qt::LeftButton, Qt::NoModifier,
                           target->mapFrom(window.clientArea(), point));
        QCOMPARE(recorder.endRequests, 0);
        QVERIFY(window.isVisible());
        // Comparing the pictures catches a visible change that the two checks above would let
        // through.
        QCOMPARE(window.clientArea()->grab().toImage(), before);
    }

    void endButtonEndsAtOnce_data()
    {
        QTest::addColumn<bool>("bySpace");
        QTest::newRow("click") << false;
        QTest::newRow("Space") << true;
    }
    void endButtonEndsAtOnce()
    {
        QFETCH(bool, bySpace);
        testing::ServiceRecorder recorder;
        welcome::WelcomeWindow window;
        QVERIFY(testing::startAndActivate(window));
        auto *end = child<QPushButton>(&window, "Command1");
        // Space goes to whatever has the focus, not to the button by name, so this row also shows
        // that Command1 holds the focus from the start.
        if (bySpace)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        else
            QTest::mouseClick(end, Qt::LeftButton);
        QCOMPARE(recorder.endRequests, 1);
    }
};

// Supplies main() and the QApplication. The moc output is included after the class because a
// Q_OBJECT class declared in a source file needs it there.
QTEST_MAIN(WelcomeTests)
#include "tst_welcome.moc"

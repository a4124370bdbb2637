#include "colors.h"
#include "form.h"
#include "testsupport.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QStyle>

#include <algorithm>
#include <memory>
#include <private/qhighdpiscaling_p.h>
#include <vector>

namespace {

// The dark colour scheme of Debian's qt6ct, read as qt6ct reads it: one colour a palette role,
// in the order of QPalette's roles, for each colour group.
constexpr auto darkScheme = "/usr/share/qt6ct/colors/darker.conf";

QPalette schemePalette(const QString &path)
{
    QSettings scheme(path, QSettings::IniFormat);
    QPalette palette;
    const std::pair<QPalette::ColorGroup, const char *> groups[] = {
        {QPalette::Active, "ColorScheme/active_colors"},
        {QPalette::Inactive, "ColorScheme/inactive_colors"},
        {QPalette::Disabled, "ColorScheme/disabled_colors"}};
    for (const auto &[group, key] : groups) {
        const QStringList colors = scheme.value(QLatin1String(key)).toStringList();
        for (int role = 0; role < std::min<int>(int(colors.size()), QPalette::NColorRoles); ++role)
            palette.setColor(group, QPalette::ColorRole(role), QColor(colors.at(role).trimmed()));
    }
    return palette;
}

// One control of each kind that takes the focus, on a form of the button face.
class ControlsForm : public common::Form {
public:
    ControlsForm() : Form({.name = "Controls", .caption = "Controls", .client = {600, 600, 9000, 6000}})
    {
        button("Command1", "Выход", {120, 120, 1800, 600});
        button("Picture1", "Пуск", {2040, 120, 1800, 600},
               {.back = common::colors::yellow, .graphical = true});
        textBox("Text1", "Привет", {120, 900, 2400, 400});
        multiLineTextBox("Text2", "мама мыла раму", {2640, 900, 2400, 1200});
        checkBox("Check1", "Жирный", {120, 1500, 2000, 400});
        common::ListBox *empty = listBox("List1", {120, 2400, 2400, 1500});
        empty->addItems({"Россия", "Франция", "Германия"});
        common::ListBox *chosen = listBox("List2", {2640, 2400, 2400, 1500});
        chosen->addItems({"111-11-11", "222-22-22", "333-33-33"});
        chosen->setListIndex(1);
        scrollBar("HScroll1", {120, 4200, 5000, 500}, 0, 100);
    }
};

// How far a focus indicator stands out, as WCAG 2.2's focus appearance measures it: each pixel
// that differs between the focused and the unfocused picture has the contrast ratio of its two
// colours, and the figure is the contrast that the best pixels reach over an area as large as a
// perimeter two logical pixels thick of the part that changes (the bounding box of those
// pixels). 1 when fewer pixels than that change.
double focusContrast(const QImage &focused, const QImage &unfocused, qreal scale)
{
    std::vector<double> contrasts;
    QRect changed;
    for (int y = 0; y < focused.height(); ++y)
        for (int x = 0; x < focused.width(); ++x)
            if (focused.pixel(x, y) != unfocused.pixel(x, y)) {
                contrasts.push_back(
                    common::contrastRatio(focused.pixelColor(x, y), unfocused.pixelColor(x, y)));
                changed |= QRect(x, y, 1, 1);
            }
    const int thickness = qRound(2 * scale);
    const QRect inner = changed.adjusted(thickness, thickness, -thickness, -thickness);
    const qsizetype perimeter = qsizetype(changed.width()) * changed.height()
                                - (inner.isValid() ? qsizetype(inner.width()) * inner.height() : 0);
    if (perimeter == 0 || qsizetype(contrasts.size()) < perimeter)
        return 1;
    std::nth_element(contrasts.begin(), contrasts.begin() + (perimeter - 1), contrasts.end(),
                     std::greater<>());
    return contrasts[size_t(perimeter - 1)];
}

QImage picture(QWidget *control)
{
    QCoreApplication::processEvents();
    return control->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class FocusRingTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testing::setUpApplication(QStringLiteral("Проба")); }
    void cleanup()
    {
        QHighDpiScaling::setGlobalFactor(1);
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    // Every focus indicator differs from the unfocused control by 3:1, in the style's own light
    // palette and in qt6ct's dark one, at scale 1 and 2, from the first focus on (before any key
    // in the window) as after the keyboard has moved it, when styles add their own focus marks.
    void focusStandsOut_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<bool>("afterKey");
        const std::pair<const char *, const char *> controls[] = {
            {"push button", "Command1"},         {"graphical button", "Picture1"}, {"line edit", "Text1"},
            {"multi-line box", "Text2"},         {"check box", "Check1"},          {"list box", "List1"},
            {"list box, row selected", "List2"}, {"scroll bar", "HScroll1"}};
        for (const auto &[kind, name] : controls)
            for (const bool dark : {false, true})
                for (const qreal scale : {1.0, 2.0})
                    for (const bool afterKey : {false, true})
                        QTest::addRow("%s, %s, scale %g, %s", kind, dark ? "dark" : "light", scale,
                                      afterKey ? "after a key" : "first focus")
                            << QString::fromLatin1(name) << dark << scale << afterKey;
    }
    void focusStandsOut()
    {
        QFETCH(QString, control);
        QFETCH(bool, dark);
        QFETCH(qreal, scale);
        QFETCH(bool, afterKey);
        if (dark) {
            QVERIFY2(QFileInfo::exists(QLatin1String(darkScheme)), "qt6ct's colour schemes are missing");
            QApplication::setPalette(schemePalette(QLatin1String(darkScheme)));
        }
        QHighDpiScaling::setGlobalFactor(scale);
        const auto form = std::make_unique<ControlsForm>();
        QVERIFY(testing::startAndActivate(*form));
        form->setAttribute(Qt::WA_KeyboardFocusChange, afterKey); // as Tab sets it
        auto *widget = testing::child<QWidget>(form.get(), control);
        QCOMPARE(widget->devicePixelRatio(), scale);
        widget->setFocus(Qt::OtherFocusReason);
        QVERIFY(widget->hasFocus());
        const QImage focused = picture(widget);
        widget->clearFocus();
        const QImage unfocused = picture(widget);
        const double contrast = focusContrast(focused, unfocused, scale);
        qInfo("%s: %.2f:1", QTest::currentDataTag(), contrast);
        QVERIFY2(contrast >= 3, qPrintable(QStringLiteral("%1:1").arg(contrast, 0, 'f', 2)));
    }
};

QTEST_MAIN(FocusRingTests)
#include "tst_focus_ring.moc"

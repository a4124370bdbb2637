#include "advanced_window.h"
#include "clock_window.h"
#include "fontstyles_window.h"
#include "greeting_window.h"
#include "luckyseven_window.h"
#include "phonebook_window.h"
#include "polyglot_window.h"
#include "schedule_window.h"
#include "simple_window.h"
#include "solver_window.h"
#include "temperature_window.h"
#include "testsupport.h"
#include "welcome_window.h"
#include "wordcount_window.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>

using testing::child;

namespace {

using MakeForm = std::function<std::unique_ptr<common::Form>()>;

template <typename T> MakeForm make()
{
    return [] { return std::make_unique<T>(); };
}

// The programs of programs.json, by name, in list order (the build passes them in).
QStringList programs() { return QString::fromUtf8(SUITE_PROGRAM_NAMES).split(u','); }

// How to open each program's window here; every program of the list must have one.
const QHash<QString, MakeForm> &windowMakers()
{
    static const QTemporaryDir emptyFolder;
    static const QHash<QString, MakeForm> makers{
        {"Арифмикон", make<calculators::AdvancedCalculator>()},
        {"Арифмушка", make<calculators::SimpleCalculator>()},
        {"Абонентник", [] { return std::make_unique<phonebook::PhonebookWindow>(emptyFolder.path()); }},
        {"Решение", make<quadratic::SolverWindow>()},
        {"Пробелица", make<wordcount::WordCountWindow>()},
        {"температура", make<temperature::TemperatureWindow>()},
        {"Вращать", make<luckyseven::LuckySevenWindow>()},
        {"часы", make<clockface::ClockWindow>()},
        {"Полиглотик", make<lookups::PolyglotWindow>()},
        {"Расписание", make<lookups::ScheduleWindow>()},
        {"Начертайка", make<fontstyles::FontStyleWindow>()},
        {"привет", make<greeting::GreetingWindow>()},
        {"Реклама", make<welcome::WelcomeWindow>()},
    };
    return makers;
}

std::unique_ptr<common::Form> makeWindow(const QString &program)
{
    const MakeForm makeForm = windowMakers().value(program);
    if (!makeForm)
        qFatal("No window for the program %s of programs.json", qPrintable(program));
    return makeForm();
}

void addProgramRows()
{
    QTest::addColumn<QString>("program");
    for (const QString &program : programs())
        QTest::newRow(qPrintable(program)) << program;
}

// A widget as drawn, in device pixels.
QImage drawn(QWidget *widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// A rectangle in logical pixels as device pixels of an image drawn at `ratio`.
QRect devicePixels(const QRect &logical, qreal ratio)
{
    return QRect(
        QPoint(qRound(logical.left() * ratio), qRound(logical.top() * ratio)),
        QPoint(qRound((logical.right() + 1) * ratio) - 1, qRound((logical.bottom() + 1) * ratio) - 1));
}

int channelDistance(QRgb a, QRgb b)
{
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

double luminance(QRgb c) { return 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c); }

QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Base, QColor(0x24, 0x24, 0x24));
    dark.setColor(QPalette::AlternateBase, QColor(0x36, 0x36, 0x36));
    dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3A));
    dark.setColor(QPalette::ButtonText, QColor(0xF0, 0xF0, 0xF0));
    dark.setColor(QPalette::Light, QColor(0x60, 0x60, 0x60));
    dark.setColor(QPalette::Midlight, QColor(0x4A, 0x4A, 0x4A));
    dark.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Mid, QColor(0x2A, 0x2A, 0x2A));
    dark.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x10));
    dark.setColor(QPalette::Highlight, QColor(0x2A, 0x62, 0xA0));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::ToolTipBase, QColor(0x40, 0x40, 0x40));
    dark.setColor(QPalette::ToolTipText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    return dark;
}

QPalette lightPalette()
{
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xFA, 0xFA, 0xFA));
    light.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, QColor(0x10, 0x10, 0x10));
    light.setColor(QPalette::Button, QColor(0xE8, 0xE8, 0xE8));
    light.setColor(QPalette::ButtonText, QColor(0x10, 0x10, 0x10));
    light.setColor(QPalette::Highlight, QColor(0x33, 0x99, 0xFF));
    light.setColor(QPalette::HighlightedText, Qt::white);
    light.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
    light.setColor(QPalette::ToolTipText, Qt::black);
    return light;
}

// The area of a control where its caption or text is drawn, in logical pixels.
QRect textArea(QWidget *control)
{
    if (auto *box = qobject_cast<QCheckBox *>(control)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    }
    return control->rect().adjusted(4, 4, -4, -4); // inside frames, edges and focus marks
}

// The contrast of the ink most distinct from the most common colour of an area.
double inkContrast(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb face = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            face = it.key();
        }
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, common::contrastRatio(QColor(face), QColor(it.key())));
    return best;
}

// Names that only a program's source knows: control names and kind-and-number names.
bool looksLikeControlName(const QString &name)
{
    static const QRegularExpression controlName(
        QStringLiteral("^(Label|Command|Text|List|Check|Combo|Image|Form)\\d*$|^(hsb|txt|lbl|cmd|chk)\\w*$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return controlName.match(name).hasMatch();
}

// Letters set apart by spaces, as a banner spells a word out.
bool isLetterSpaced(const QString &name)
{
    static const QRegularExpression spaced(QStringLiteral("^(\\w ){2,}\\w$"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    return spaced.match(name).hasMatch();
}

// A name a person understands in this Russian interface: Cyrillic words, not a control's name.
bool isHumanName(const QString &name)
{
    static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    return name.contains(cyrillic) && !looksLikeControlName(name) && !isLetterSpaced(name);
}

// Every control that takes the focus has a human name. A label reads what it shows, so that a
// value is heard first; one whose text is no such name says what it is in its description, or
// captions a box that carries the name.
void collectUnnamed(QAccessibleInterface *node, const QWidget *window, QStringList &faults)
{
    if (auto *widget = qobject_cast<QWidget *>(node->object()); widget && widget != window) {
        const auto *label = qobject_cast<QLabel *>(widget);
        const bool focusable = widget->focusPolicy() & Qt::TabFocus;
        const QString name = node->text(QAccessible::Name).trimmed();
        const auto fault = [&](const char *what) {
            faults.append(QStringLiteral("%1 is named \"%2\" (%3)").arg(widget->objectName(), name, what));
        };
        if (widget->isVisibleTo(window)) {
            if (focusable && !isHumanName(name) && !isHumanName(node->text(QAccessible::Description)))
                fault("not a Russian name, nor a Russian description");
            if (label && !label->text().isEmpty() && !isHumanName(name)) {
                if (name != label->text().trimmed())
                    fault("neither its text nor a Russian name");
                else if (node->text(QAccessible::Description).isEmpty() && !label->buddy())
                    fault("a value without a description");
            }
        }
    }
    for (int i = 0; i < node->childCount(); ++i)
        if (QAccessibleInterface *child = node->child(i))
            collectUnnamed(child, window, faults);
}

// What a button, check box or caption label shows, as one line: mnemonic marks and line breaks
// do not show. Value labels (those with a purpose in their description) show no caption.
QString shownCaption(const QWidget *widget)
{
    QString caption;
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        caption = button->text();
    else if (const auto *label = qobject_cast<const QLabel *>(widget);
             label && label->accessibleDescription().isEmpty())
        caption = label->text();
    return caption.remove(QRegularExpression(QStringLiteral("&(?=\\S)"))).simplified();
}

bool hasLetter(const QString &text)
{
    return std::ranges::any_of(text, [](QChar c) { return c.isLetter(); });
}

// Letter-spaced captions ("А б о н е н т н и к") are named by their word.
QString withoutSpaces(QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); }

// A caption label of a box that carries a Russian name ("A=" of "Коэффициент A").
bool namesHumanBox(const QWidget *widget)
{
    const auto *label = qobject_cast<const QLabel *>(widget);
    return label && label->buddy() && isHumanName(label->buddy()->accessibleName());
}

// The controls of a window whose accessible name does not start with their caption (a caption
// of signs only needs a Russian word instead), and those whose Latin caption has no Russian
// meaning in their description.
QStringList namesWithoutTheirCaption(const QWidget *window)
{
    QStringList faults;
    for (const QWidget *widget : window->findChildren<QWidget *>()) {
        const QString caption = shownCaption(widget);
        if (caption.isEmpty() || !widget->isVisibleTo(window))
            continue;
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(const_cast<QWidget *>(widget));
        const QString name = node->text(QAccessible::Name).simplified();
        const QString description = node->text(QAccessible::Description);
        const auto fault = [&](const char *what) {
            faults.append(QStringLiteral("%1 \"%2\" is named \"%3\", described \"%4\" (%5)")
                              .arg(widget->objectName(), caption, name, description, what));
        };
        if (!hasLetter(caption)) {
            if (!isHumanName(name))
                fault("signs need a word for a name");
        } else if (!withoutSpaces(name).startsWith(withoutSpaces(caption), Qt::CaseInsensitive)) {
            fault("the name must start with the caption");
        } else if (!isHumanName(withoutSpaces(caption)) && !isHumanName(description)
                   && !namesHumanBox(widget)) {
            fault("a Latin caption needs its Russian meaning in the description");
        }
    }
    return faults;
}

// The colour most pixels of an area have.
QColor dominantColour(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    const auto most = std::max_element(counts.cbegin(), counts.cend());
    return QColor(most.key());
}

// The colour of an area that stands out most against a background: the core of its text.
QColor strongestAgainst(const QImage &image, const QRect &area, const QColor &background)
{
    QColor strongest = background;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (const QColor pixel = image.pixelColor(x, y);
                common::contrastRatio(pixel, background) > common::contrastRatio(strongest, background))
                strongest = pixel;
    return strongest;
}

// Produces each result a window shows: a count, a temperature, a spin, the time, a lookup.
void produceResults(common::Form &window, const QString &program)
{
    if (program == u"Пробелица") {
        testing::type(child<QWidget>(&window, "txtВвод"), QStringLiteral("раз два"));
        QTest::mouseClick(child<QPushButton>(&window, "cmdСчитать"), Qt::LeftButton);
    } else if (program == u"температура") {
        child<QScrollBar>(&window, "hsbТемпература")->setValue(37);
    } else if (program == u"Вращать") {
        // Digits other than the shown 1, 2 and 3: the same text again would change nothing.
        const std::function<float()> saved = common::services().random;
        common::services().random = [] { return 0.55F; };
        QTest::mouseClick(child<QPushButton>(&window, "Command1"), Qt::LeftButton);
        common::services().random = saved;
    } else if (program == u"часы") {
        QTest::mouseClick(child<QPushButton>(&window, "Command1"), Qt::LeftButton);
    } else {
        child<common::ListBox>(&window, "List1")->setListIndex(program == u"Полиглотик" ? 4 : 0);
    }
}

// One user action in a window, by the controls' names.
using Action = std::function<void(common::Form &window)>;

void click(common::Form &window, const char *button)
{
    QTest::mouseClick(child<QPushButton>(&window, button), Qt::LeftButton);
}

void typeInto(common::Form &window, const char *box, const QString &text)
{
    testing::type(child<QWidget>(&window, box), text);
}

} // namespace

class WindowTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        testing::setUpApplication(QStringLiteral("windows"));
        QAccessible::setActive(true);
    }
    void cleanup() { QApplication::setPalette(QApplication::style()->standardPalette()); }

    // A program added to programs.json is checked here too, or this fails.
    void everyProgramOfTheListIsChecked()
    {
        QStringList listed = programs();
        QStringList opened = windowMakers().keys();
        listed.sort();
        opened.sort();
        QCOMPARE(opened, listed);
    }

    // Graphical buttons: a flat face in the stored colour inside a raised edge, sunken while
    // pressed, and a solid focus ring inside the edge.
    void graphicalButtons_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("face");
        QTest::newRow("Абонентник Добавить") << "Абонентник"
                                             << "Command1" << QColor(0xC0, 0xFF, 0xFF);
        QTest::newRow("Абонентник Удалить") << "Абонентник"
                                            << "Command2" << QColor(0xC0, 0xFF, 0xFF);
        QTest::newRow("Абонентник Выход") << "Абонентник"
                                          << "Command5" << QColor(0xC0, 0xFF, 0xFF);
        QTest::newRow("привет Показать") << "привет"
                                         << "Command1" << QColor(0xFF, 0xFF, 0x00);
        QTest::newRow("привет Очистить") << "привет"
                                         << "Command2" << QColor(0xFF, 0xFF, 0x00);
        QTest::newRow("привет Выход") << "привет"
                                      << "Command3" << QColor(0xFF, 0xFF, 0x00);
    }
    void graphicalButtons()
    {
        QFETCH(QString, program);
        QFETCH(QString, name);
        QFETCH(QColor, face);
        const auto window = makeWindow(program);
        auto *button = child<common::Button>(window.get(), name);
        QVERIFY(button->isGraphical());

        const QImage raised = drawn(button);
        const qreal ratio = raised.devicePixelRatio();
        const QRect inside = devicePixels(button->rect().adjusted(2, 2, -2, -2), ratio);
        const QRect caption =
            devicePixels(button->fontMetrics()
                             .boundingRect(button->rect().adjusted(2, 2, -2, -2),
                                           Qt::AlignCenter | Qt::TextWordWrap, button->text())
                             .adjusted(-2, -2, 2, 2),
                         ratio);
        int facePixels = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const bool onFace = channelDistance(raised.pixel(x, y), face.rgb()) <= 2;
                facePixels += onFace;
                if (!onFace && !caption.contains(x, y))
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, not the face")
                                         .arg(x)
                                         .arg(y)
                                         .arg(QColor(raised.pixel(x, y)).name())));
            }
        QVERIFY(facePixels > inside.width() * inside.height() / 2);
        const QRgb topLeft = raised.pixel(0, 0);
        const QRgb bottomRight = raised.pixel(raised.width() - 1, raised.height() - 1);
        QVERIFY(luminance(topLeft) > luminance(bottomRight));

        button->setDown(true);
        const QImage sunken = drawn(button);
        button->setDown(false);
        QVERIFY(luminance(sunken.pixel(0, 0))
                < luminance(sunken.pixel(sunken.width() - 1, sunken.height() - 1)));

        const int focusRow = qRound(3 * ratio);
        const auto inkOnFocusRow = [&](const QImage &image) {
            int ink = 0;
            for (int x = qRound(5 * ratio); x < image.width() - qRound(5 * ratio); ++x)
                ink += channelDistance(image.pixel(x, focusRow), face.rgb()) > 60;
            return ink;
        };
        QCOMPARE(inkOnFocusRow(raised), 0);
        QVERIFY(testing::startAndActivate(*window));
        button->setFocus();
        QTRY_VERIFY(button->hasFocus());
        const QImage focused = drawn(button);
        QCOMPARE(inkOnFocusRow(focused), focused.width() - 2 * qRound(5 * ratio));
    }

    // Only graphical buttons draw their stored colour; the others keep the style's face.
    void onlyGraphicalButtonsAreColoured_data() { addProgramRows(); }
    void onlyGraphicalButtonsAreColoured()
    {
        QFETCH(QString, program);
        const auto window = makeWindow(program);
        const QStringList graphicalOnes{"Абонентник Command1", "Абонентник Command2", "Абонентник Command5",
                                        "привет Command1",     "привет Command2",     "привет Command3"};
        for (auto *button : window->findChildren<common::Button *>()) {
            const QString key = program + QLatin1Char(' ') + button->objectName();
            QCOMPARE(button->isGraphical(), graphicalOnes.contains(key));
            if (!button->isGraphical())
                QCOMPARE(button->palette().color(QPalette::Button),
                         QApplication::palette().color(QPalette::Button));
        }
    }

    // Opening a window leaves the application font the desktop's, so that dialogs and menus
    // follow it, and the menus show it, while each text box shows its own font and never the
    // desktop's.
    void windowsLeaveTheDesktopFont_data() { addProgramRows(); }
    void windowsLeaveTheDesktopFont()
    {
        QFETCH(QString, program);
        const QFont before = QApplication::font();
        QFont desktop(QStringLiteral("DejaVu Serif"), 15);
        desktop.setItalic(true);
        QApplication::setFont(desktop);
        const auto window = makeWindow(program);
        common::startForm(*window);
        const QFont after = QApplication::font();
        QApplication::setFont(before);
        QCOMPARE(after, desktop);
        for (const QWidget *menu : window->findChildren<QMenu *>())
            QCOMPARE(menu->font(), desktop);
        if (const QWidget *bar = window->menuWidget())
            QCOMPARE(bar->font(), desktop);
        for (QWidget *box : window->findChildren<QWidget *>()) {
            if (!qobject_cast<QLineEdit *>(box) && !qobject_cast<QPlainTextEdit *>(box))
                continue;
            QVERIFY2(box->font() != desktop, qPrintable(box->objectName()));
        }
    }

    // No label cuts a glyph at its last pixel row: the row inside its frame shows no ink.
    void labelTextsAreWhole_data() { addProgramRows(); }
    void labelTextsAreWhole()
    {
        QFETCH(QString, program);
        const auto window = makeWindow(program);
        common::startForm(*window);
        for (auto *label : window->findChildren<QLabel *>()) {
            if (label->text().isEmpty())
                continue;
            const QImage image = drawn(label);
            const qreal ratio = image.devicePixelRatio();
            const int frame = label->frameWidth();
            const QRect inside = devicePixels(label->rect().adjusted(frame, frame, -frame, -frame), ratio);
            const QRgb background = label->palette().color(QPalette::Window).rgb();
            for (int x = inside.left(); x <= inside.right(); ++x)
                if (channelDistance(image.pixel(x, inside.bottom()), background) > 40)
                    QFAIL(qPrintable(QStringLiteral("%1 \"%2\": ink at x %3 on its last row")
                                         .arg(label->objectName(), label->text())
                                         .arg(x)));
        }
    }

    // The calculators' "Результат" shows the descender of its "у" whole, below the baseline.
    void resultCaptionShowsItsDescender_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("Арифмикон") << "Арифмикон";
        QTest::newRow("Арифмушка") << "Арифмушка";
    }
    void resultCaptionShowsItsDescender()
    {
        QFETCH(QString, program);
        const auto window = makeWindow(program);
        auto *caption = child<QLabel>(window.get(), "Label3");
        QCOMPARE(caption->size(), QSize(153, 33));
        const QImage image = drawn(caption);
        const QRgb background = caption->palette().color(QPalette::Window).rgb();
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (channelDistance(image.pixel(x, y), background) > 100) {
                    top = top < 0 ? y : top;
                    bottom = y;
                    break;
                }
        // From the top of the capitals to the end of the descender: more than the capitals'
        // height by most of the descent (6.7 pixels for this face at this size).
        const qreal ratio = image.devicePixelRatio();
        QVERIFY(top >= 0);
        QVERIFY2(bottom - top + 1 >= qRound((caption->fontMetrics().capHeight() + 5) * ratio),
                 qPrintable(QStringLiteral("ink from row %1 to %2").arg(top).arg(bottom)));
        QVERIFY(bottom < image.height() - 1);
    }

    // Calculators: the client area lies at its designed place, with the menu bar above it, where
    // it fits the screen with the borders the rule guesses where no frame was measured (4 px to
    // each side and below); else the window is moved, and shrunk if need be, until its frame fits.
    void clientAreaAtStoredPlace_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("Арифмикон") << "Арифмикон";
        QTest::newRow("Арифмушка") << "Арифмушка";
    }
    void clientAreaAtStoredPlace()
    {
        QFETCH(QString, program);
        const QPoint designed(256, 135);
        const auto window = makeWindow(program);
        common::startForm(*window);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QPoint clientAt = window->clientArea()->mapToGlobal(QPoint(0, 0));
        QVERIFY(window->menuWidget()->height() > 0);
        QCOMPARE(window->menuWidget()->mapToGlobal(QPoint(0, window->menuWidget()->height())), clientAt);
        const QRect screen = window->screen()->availableGeometry();
        QVERIFY2(screen.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("frame %1, %2 %3 x %4 on a screen of %5 x %6")
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())
                                .arg(screen.width())
                                .arg(screen.height())));
        const int menuHeight = window->menuWidget()->height();
        const QRect bordered(designed - QPoint(4, menuHeight), window->size() + QSize(8, 4));
        if (screen.contains(bordered))
            QCOMPARE(clientAt, designed);
        else
            QVERIFY(clientAt != designed);
    }

    // Under a dark and a light palette every caption and text contrasts with its face, and the
    // form keeps a stored colour while an unstored one follows the palette.
    void legibleUnderAnyPalette_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("dark");
        for (const QString &program : programs()) {
            QTest::addRow("%s dark", qPrintable(program)) << program << true;
            QTest::addRow("%s light", qPrintable(program)) << program << false;
        }
    }
    void legibleUnderAnyPalette()
    {
        QFETCH(QString, program);
        QFETCH(bool, dark);
        const QPalette palette = dark ? darkPalette() : lightPalette();
        QApplication::setPalette(palette);
        const auto window = makeWindow(program);
        common::startForm(*window);
        for (auto *box : window->findChildren<QLineEdit *>())
            if (box->text().isEmpty())
                box->setText(QStringLiteral("Проба 123"));
        for (auto *box : window->findChildren<QPlainTextEdit *>())
            box->setPlainText(QStringLiteral("Проба 123"));

        QStringList faults;
        for (auto *control : window->clientArea()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            const auto *label = qobject_cast<QLabel *>(control);
            const auto *button = qobject_cast<QAbstractButton *>(control);
            const bool hasText = (label && !label->text().isEmpty()) || (button && !button->text().isEmpty())
                                 || qobject_cast<QLineEdit *>(control)
                                 || qobject_cast<QPlainTextEdit *>(control);
            if (!hasText)
                continue;
            const QImage image = drawn(control);
            const double contrast =
                inkContrast(image, devicePixels(textArea(control), image.devicePixelRatio()));
            if (contrast < 4.5)
                faults.append(QStringLiteral("%1: %2").arg(control->objectName()).arg(contrast, 0, 'f', 2));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral(", "))));

        static const QHash<QString, QColor> storedForms{
            {"Абонентник", QColor(0xFF, 0xC0, 0xFF)}, {"Решение", Qt::black},
            {"Пробелица", QColor(0xFF, 0xFF, 0xC0)},  {"температура", QColor(0x30, 0x8C, 0xC6)},
            {"Вращать", QColor(0x80, 0xFF, 0x80)},    {"Полиглотик", Qt::black},
            {"Расписание", QColor(0xC0, 0xFF, 0xFF)}, {"Начертайка", QColor(0xAB, 0xAB, 0xAB)},
            {"привет", QColor(0xFF, 0x00, 0x00)},     {"Реклама", QColor(0x40, 0x00, 0x00)},
        };
        const QColor expected = storedForms.value(program, palette.color(QPalette::Button));
        const QImage corner = window->clientArea()->grab(QRect(0, 0, 1, 1)).toImage();
        QCOMPARE(corner.pixelColor(0, 0).name(), expected.name());
    }

    // Every control that takes the focus and every label with text has a name a person can
    // understand; screen readers walk the window's accessibility tree.
    void humanAccessibleNames_data() { addProgramRows(); }
    void humanAccessibleNames()
    {
        QFETCH(QString, program);
        const auto window = makeWindow(program);
        common::startForm(*window);
        QStringList faults;
        QAccessibleInterface *root = QAccessible::queryAccessibleInterface(window.get());
        QVERIFY(root);
        collectUnnamed(root, window.get(), faults);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

    // Label in name: every control is called, at the start of its name, what it shows, so that a
    // voice-control user can say what they see; the meaning of a Latin caption follows in the
    // description, and signs are called by a word.
    void captionsStartTheirNames_data() { addProgramRows(); }
    void captionsStartTheirNames()
    {
        QFETCH(QString, program);
        const auto window = makeWindow(program);
        common::startForm(*window);
        const QStringList faults = namesWithoutTheirCaption(window.get());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

    // A label that shows a value says what it is in its description and reads as that purpose
    // with the value; every value a window writes sends a name change to screen readers.
    void valueLabelsReadAndAnnounceTheirText_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("purposes");
        QTest::newRow("Пробелица") << "Пробелица" << QStringList{"lblСчетчик"} << QStringList{"Число слов"};
        QTest::newRow("температура") << "температура" << QStringList{"lblЦельсий", "lblФаренгейт"}
                                     << QStringList{"Градусы Цельсия", "Градусы Фаренгейта"};
        QTest::newRow("Вращать") << "Вращать" << QStringList{"Label1", "Label2", "Label3"}
                                 << QStringList{"Первая цифра", "Вторая цифра", "Третья цифра"};
        QTest::newRow("часы") << "часы" << QStringList{"Label1"} << QStringList{"Дата и время"};
        QTest::newRow("Полиглотик") << "Полиглотик" << QStringList{"Label3", "Label4"}
                                    << QStringList{"Выбранная страна", "Приветствие"};
        QTest::newRow("Расписание") << "Расписание" << QStringList{"Label3"} << QStringList{"Уроки"};
    }
    void valueLabelsReadAndAnnounceTheirText()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, purposes);
        const auto window = makeWindow(program);
        QVERIFY(testing::startAndActivate(*window));
        testing::AccessibilityEvents events;
        produceResults(*window, program);
        for (qsizetype i = 0; i < labels.size(); ++i) {
            auto *label = child<QLabel>(window.get(), labels[i]);
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(label);
            QVERIFY(!label->text().isEmpty());
            QCOMPARE(node->text(QAccessible::Name), purposes[i] + u' ' + label->text());
            QCOMPARE(node->text(QAccessible::Description), purposes[i]);
            QVERIFY2(events.count(label, QAccessible::NameChanged) > 0, qPrintable(labels[i]));
        }
    }

    // A text the program puts into a box shows from its start; one the user types keeps the
    // caret where the typing goes on.
    void programTextsShowFromTheStart_data() { addProgramRows(); }
    void programTextsShowFromTheStart()
    {
        QFETCH(QString, program);
        const auto window = makeWindow(program);
        QVERIFY(testing::startAndActivate(*window));
        const QString longText = QStringLiteral("нет вещественных корней, и ещё много слов после них");
        for (auto *box : window->findChildren<common::TextBox *>()) {
            QCOMPARE(box->cursorPosition(), 0);
            box->clearFocus();
            box->setText(longText);
            QCOMPARE(box->cursorPosition(), 0);
            box->setText(longText); // the same text again
            QCOMPARE(box->cursorPosition(), 0);
            box->setFocus();
            QTRY_VERIFY(box->hasFocus());
            box->end(false);
            testing::type(box, QStringLiteral("я"));
            QCOMPARE(box->cursorPosition(), longText.size() + 1);
        }
    }

    // Graphical buttons are raised on any palette: edges in shades of their own face, each one
    // logical pixel wide at any scale.
    void graphicalButtonEdges_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dark");
        for (const bool dark : {false, true}) {
            const char *scheme = dark ? "dark" : "light";
            QTest::addRow("Абонентник Добавить %s", scheme) << "Абонентник"
                                                            << "Command1" << dark;
            QTest::addRow("Абонентник Выход %s", scheme) << "Абонентник"
                                                         << "Command5" << dark;
            QTest::addRow("привет Показать %s", scheme) << "привет"
                                                        << "Command1" << dark;
        }
    }
    void graphicalButtonEdges()
    {
        QFETCH(QString, program);
        QFETCH(QString, name);
        QFETCH(bool, dark);
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
        const auto window = makeWindow(program);
        auto *button = child<common::Button>(window.get(), name);
        const QImage image = drawn(button);
        const int ratio = qRound(image.devicePixelRatio());
        const int right = image.width() - 1;
        const int bottom = image.height() - 1;
        const int middleX = image.width() / 2;
        const int middleY = image.height() / 2;
        const double face = luminance(button->palette().color(QPalette::Button).rgb());
        for (int inset = 0; inset < ratio; ++inset) { // the outer ring, in device pixels
            QVERIFY2(luminance(image.pixel(middleX, inset)) > face, "top");
            QVERIFY2(luminance(image.pixel(inset, middleY)) > face, "left");
            QVERIFY2(luminance(image.pixel(middleX, bottom - inset)) < face, "bottom");
            QVERIFY2(luminance(image.pixel(right - inset, middleY)) < face, "right");
        }
        // The inner ring: the face above and left, a darker shade below and right.
        QCOMPARE(luminance(image.pixel(middleX, ratio)), face);
        QVERIFY(luminance(image.pixel(right - ratio, middleY)) < face);
        QVERIFY(luminance(image.pixel(right - ratio, middleY)) > luminance(image.pixel(right, middleY)));
    }

    // A selected row is legible under any palette: the highlight drawn contrasts with the text
    // colour drawn on it by 4.5 at least, with the focus in the list and elsewhere; a palette whose pair
    // already does keeps its highlight.
    void selectedRowsAreLegible_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("dark");
        for (const char *program : {"Полиглотик", "Расписание", "Абонентник"}) {
            QTest::addRow("%s light", program) << program << false;
            QTest::addRow("%s dark", program) << program << true;
        }
    }
    void selectedRowsAreLegible()
    {
        QFETCH(QString, program);
        QFETCH(bool, dark);
        const QPalette palette = dark ? darkPalette() : QApplication::style()->standardPalette();
        QApplication::setPalette(palette);
        const auto window = makeWindow(program);
        QVERIFY(testing::startAndActivate(*window));
        auto *list = window->findChild<common::ListBox *>();
        if (list->listCount() == 0)
            list->addItems({QStringLiteral("Иванов"), QStringLiteral("Петров")});
        list->setListIndex(0);
        for (const bool focused : {true, false}) {
            if (focused)
                list->setFocus();
            else
                list->clearFocus();
            QTRY_COMPARE(list->hasFocus(), focused);
            const QImage image = drawn(list->viewport());
            const QRect row = list->visualRect(list->model()->index(0, 0));
            const QRect pixels = devicePixels(row, image.devicePixelRatio());
            const QColor drawnHighlight = dominantColour(image, pixels);
            const double contrast = common::contrastRatio(
                drawnHighlight, list->palette().color(focused ? QPalette::Active : QPalette::Inactive,
                                                      QPalette::HighlightedText));
            QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1 on %2, focused %3")
                                                     .arg(contrast)
                                                     .arg(drawnHighlight.name())
                                                     .arg(focused)));
            // The text as drawn, its strongest pixel, against the row as drawn.
            const QColor drawnText = strongestAgainst(image, pixels, drawnHighlight);
            const double drawnContrast = common::contrastRatio(drawnHighlight, drawnText);
            qInfo("%s row, focused %d: text %s on %s, %.2f:1", qPrintable(program), focused,
                  qPrintable(drawnText.name()), qPrintable(drawnHighlight.name()), drawnContrast);
            QVERIFY2(drawnContrast >= 4.5, qPrintable(QStringLiteral("drawn text %1 on %2: %3, focused %4")
                                                          .arg(drawnText.name(), drawnHighlight.name())
                                                          .arg(drawnContrast)
                                                          .arg(focused)));
        }
        const bool ownPairLegible = common::contrastRatio(palette.color(QPalette::Highlight),
                                                          palette.color(QPalette::HighlightedText))
                                    >= 4.5;
        QCOMPARE(list->palette().color(QPalette::Active, QPalette::Highlight)
                     == palette.color(QPalette::Highlight),
                 ownPairLegible);
        QCOMPARE(list->palette().color(QPalette::Base), palette.color(QPalette::Base));
    }

    // Every control that takes the focus shows it, as clearly as a single-line box does: the
    // pixels that change when it takes the focus, per control and palette (figures printed). A
    // blinking caret alone (some 15 pixels) is not enough: at least a quarter of the control's
    // outline, which a dotted frame inside the control also reaches.
    void focusIsVisible_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("selectedRow"); // -1: none
        QTest::addColumn<bool>("dark");
        const struct {
            const char *program;
            const char *control;
            int selectedRow;
        } controls[] = {
            {"Абонентник", "Text1", -1}, // a single-line box, for comparison
            {"Абонентник", "List1", -1},  {"Абонентник", "List2", -1},
            {"Полиглотик", "List1", -1},  {"Расписание", "List1", -1},
            {"Расписание", "List1", 2},   {"температура", "hsbТемпература", -1},
            {"Пробелица", "txtВвод", -1}, {"Начертайка", "txtТекст", -1},
            {"привет", "Command1", -1},
        };
        for (const auto &row : controls)
            for (const bool dark : {false, true})
                QTest::addRow("%s %s%s %s", row.program, row.control, row.selectedRow >= 0 ? " selected" : "",
                              dark ? "dark" : "light")
                    << row.program << row.control << row.selectedRow << dark;
    }
    void focusIsVisible()
    {
        QFETCH(QString, program);
        QFETCH(QString, control);
        QFETCH(int, selectedRow);
        QFETCH(bool, dark);
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
        const auto window = makeWindow(program);
        QVERIFY(testing::startAndActivate(*window));
        auto *widget = child<QWidget>(window.get(), control);
        if (auto *list = qobject_cast<common::ListBox *>(widget); list && selectedRow >= 0)
            list->setListIndex(selectedRow);
        widget->clearFocus();
        QTRY_VERIFY(!widget->hasFocus());
        const QImage unfocused = drawn(widget);
        widget->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(widget->hasFocus());
        const QImage focused = drawn(widget);
        int changed = 0;
        for (int y = 0; y < focused.height(); ++y)
            for (int x = 0; x < focused.width(); ++x)
                changed += focused.pixel(x, y) != unfocused.pixel(x, y);
        const int needed = int((widget->width() + widget->height()) * focused.devicePixelRatio() / 2);
        qInfo("%s %s: %d pixels change with the focus (at least %d)", qPrintable(program),
              qPrintable(control), changed, needed);
        QVERIFY2(changed >= needed, qPrintable(QStringLiteral("%1 pixels").arg(changed)));
    }

    // Each result is announced once its handler is done, with what it is, as the user sees it,
    // but for what the focused control says itself; a window with nothing to do reads its banner.
    void resultsAreAnnounced_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("announced"); // a pattern of the whole message
        QTest::newRow("Арифмикон +") << "Арифмикон" << Action([](common::Form &w) {
            typeInto(w, "Число1", "2");
            typeInto(w, "Число2", "3,5");
            click(w, "Command1");
        }) << "Результат 5,5";
        QTest::newRow("Арифмушка /") << "Арифмушка" << Action([](common::Form &w) {
            typeInto(w, "Число1", "1");
            typeInto(w, "Число2", "4");
            click(w, "Command4");
        }) << "Результат 0,25";
        QTest::newRow("Абонентник add") << "Абонентник" << Action([](common::Form &w) {
            child<QLineEdit>(&w, "Text1")->setText("Иван");
            child<QLineEdit>(&w, "Text2")->setText("123");
            click(w, "Command1");
        }) << "Добавлено: Иван 123";
        QTest::newRow("Абонентник delete") << "Абонентник" << Action([](common::Form &w) {
            child<QLineEdit>(&w, "Text1")->setText("Иван");
            child<QLineEdit>(&w, "Text2")->setText("123");
            click(w, "Command1");
            child<common::ListBox>(&w, "List1")->setListIndex(0);
            click(w, "Command2");
        }) << "Добавлено: Иван 123, Удалено: Иван 123";
        QTest::newRow("Решение two roots") << "Решение" << Action([](common::Form &w) {
            typeInto(w, "Text1", "1");
            typeInto(w, "Text2", "-3");
            typeInto(w, "Text3", "2");
            click(w, "Command1");
        }) << "Корень X1 2, Корень X2 1";
        QTest::newRow("Решение no real roots") << "Решение" << Action([](common::Form &w) {
            typeInto(w, "Text1", "1");
            typeInto(w, "Text3", "1");
            click(w, "Command1");
        }) << "Корень X1 нет вещественных корней, Корень X2 нет вещественных корней";
        QTest::newRow("Пробелица") << "Пробелица" << Action([](common::Form &w) {
            typeInto(w, "txtВвод", "раз два");
            click(w, "cmdСчитать");
        }) << "Число слов 2";
        QTest::newRow("Пробелица Очистить")
            << "Пробелица" << Action([](common::Form &w) { click(w, "cmdОчистить"); }) << "Число слов 0";
        QTest::newRow("температура") << "температура" << Action([](common::Form &w) {
            child<QScrollBar>(&w, "hsbТемпература")->setValue(37);
        }) << "Градусы Цельсия 37, Градусы Фаренгейта 98,6";
        QTest::newRow("температура at the scroll bar") << "температура" << Action([](common::Form &w) {
            auto *bar = child<QScrollBar>(&w, "hsbТемпература");
            bar->setFocus();
            bar->setValue(37);
        }) << "Градусы Фаренгейта 98,6";
        QTest::newRow("Вращать no seven") << "Вращать" << Action([](common::Form &w) {
            const QScopedValueRollback seed(common::services().random,
                                            std::function<float()>([] { return 0.55F; }));
            click(w, "Command1");
        }) << "Первая цифра 5, Вторая цифра 5, Третья цифра 5";
        QTest::newRow("Вращать seven") << "Вращать" << Action([](common::Form &w) {
            const QScopedValueRollback seed(common::services().random,
                                            std::function<float()>([] { return 0.75F; }));
            click(w, "Command1");
        }) << "Первая цифра 7, Вторая цифра 7, Третья цифра 7, Счастливая семёрка";
        QTest::newRow("часы Запуск") << "часы" << Action([](common::Form &w) { click(w, "Command1"); })
                                     << "Дата и время \\d\\d\\.\\d\\d\\.\\d{4} \\d+:\\d\\d:\\d\\d";
        QTest::newRow("Полиглотик") << "Полиглотик" << Action([](common::Form &w) {
            child<common::ListBox>(&w, "List1")->setListIndex(4);
        }) << "Выбранная страна Россия, Приветствие Здравствуй, программист!";
        QTest::newRow("Полиглотик in the list") << "Полиглотик" << Action([](common::Form &w) {
            auto *list = child<common::ListBox>(&w, "List1");
            list->setFocus();
            list->setListIndex(4);
        }) << "Приветствие Здравствуй, программист!";
        QTest::newRow("Расписание in the list") << "Расписание" << Action([](common::Form &w) {
            child<common::ListBox>(&w, "List1")->setListIndex(0);
        }) << "Уроки математика, физика, информатика";
        QTest::newRow("привет") << "привет" << Action([](common::Form &w) { click(w, "Command1"); })
                                << "Текст приветствия Привет";
        QTest::newRow("привет Очистить")
            << "привет" << Action([](common::Form &w) { click(w, "Command2"); }) << "Текст приветствия";
        QTest::newRow("Реклама opens")
            << "Реклама" << Action([](common::Form &) {})
            << "ООО \"Orvantik\", Пластиковые окна и двери, тёплые полы, отопительные сиситемы";
    }
    void resultsAreAnnounced()
    {
        QFETCH(QString, program);
        QFETCH(Action, action);
        QFETCH(QString, announced);
        const testing::AccessibilityEvents screenReader;
        testing::ServiceRecorder heard;
        const auto window = makeWindow(program);
        QVERIFY(testing::startAndActivate(*window));
        action(*window);
        QTRY_VERIFY(!heard.announcements.isEmpty());
        QCoreApplication::processEvents();
        const QRegularExpression whole(QRegularExpression::anchoredPattern(announced));
        QVERIFY2(whole.match(heard.announcements.join(u'|')).hasMatch(),
                 qPrintable(heard.announcements.join(u'|')));
    }

    // The clock's every-second refresh would talk without end: it is shown, not announced.
    void clockRefreshIsNotAnnounced()
    {
        const auto window = makeWindow(QStringLiteral("часы"));
        QVERIFY(testing::startAndActivate(*window));
        testing::ServiceRecorder heard;
        auto *timeLabel = child<QLabel>(window.get(), "Label1");
        const QString before = timeLabel->text();
        QTRY_VERIFY_WITH_TIMEOUT(timeLabel->text() != before, 2500);
        QCoreApplication::processEvents();
        QCOMPARE(heard.announcements, QStringList());
    }

    // The lucky-seven picture is an image with a name while it shows; before the first win the
    // empty area is nothing a screen reader has to name.
    void winningPictureIsNamed()
    {
        const float seven = 0.75f;
        const auto saved = common::services().random;
        common::services().random = [seven] { return seven; };
        const auto window = makeWindow(QStringLiteral("Вращать"));
        auto *image = child<common::Image>(window.get(), "Image1");
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(image);
        QCOMPARE(node->role(), QAccessible::Client);
        QCOMPARE(node->text(QAccessible::Name), QString());
        testing::AccessibilityEvents events;
        QTest::mouseClick(child<QPushButton>(window.get(), "Command1"), Qt::LeftButton);
        common::services().random = saved;
        QVERIFY(!image->isHidden());
        QCOMPARE(node->role(), QAccessible::Graphic);
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("Счастливая семёрка"));
        QCOMPARE(events.count(image, QAccessible::NameChanged), 1);
    }
};

QTEST_MAIN(WindowTests)
#include "tst_windows.moc"

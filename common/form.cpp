#include "form.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QtWidgets/private/qmenubar_p.h>

#include "screen_places.h"
#include "services.h"
#include "session_end.h"

namespace common {
namespace {

// The client area: paints the form's background colour, which no control inherits. A stored
// colour is kept as the window was drawn with it, also a system colour, so that a desktop colour
// scheme cannot turn it into another; with none stored the area has the palette's button face.
class Surface : public QWidget {
public:
    explicit Surface(QWidget *parent) : QWidget(parent) {}
    std::optional<QColor> color{};
    QSize stored;

    QSize sizeHint() const override { return stored; }
    QColor shownColor() const { return color.value_or(QApplication::palette().color(QPalette::Button)); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), shownColor()); }
};

Surface *surfaceOf(QWidget *client) { return static_cast<Surface *>(client); }

// Gives a control a stored background in `role`. Unless the control stores its own text colour,
// its text in `textRole` keeps the palette's colour only while that stays legible on it.
void setStoredBackground(QWidget *widget, QPalette::ColorRole role, QPalette::ColorRole textRole,
                         StoredColor back, const ControlLook &look)
{
    setColorRole(widget, role, back);
    if (look.fore)
        return;
    QPalette palette = widget->palette();
    const QColor text = legibleOn(palette.color(role), palette.color(textRole));
    if (text != palette.color(textRole)) {
        palette.setColor(textRole, text);
        widget->setPalette(palette);
    }
}

void setBackground(QWidget *widget, const ControlLook &look)
{
    widget->setAutoFillBackground(true);
    widget->setBackgroundRole(QPalette::Window); // buttons, check boxes included, fill from Button
    if (look.back)
        setStoredBackground(widget, QPalette::Window, QPalette::WindowText, *look.back, look);
    else
        setColorRole(widget, QPalette::Window, colors::buttonFace);
}

// A label reads as its text, as QLabel does. A label that shows a value (a result, a selection)
// says what the value is in its description, and reads as that purpose followed by the value,
// so that reading it out of context (flat review) and announcing it say the same.
class LabelAccessible : public QAccessibleWidget {
public:
    explicit LabelAccessible(QLabel *label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override
    {
        const auto *label = static_cast<const QLabel *>(widget());
        if (kind != QAccessible::Name || !label->accessibleName().isEmpty())
            return QAccessibleWidget::text(kind);
        const QString purpose = label->accessibleDescription();
        if (purpose.isEmpty() || label->text().isEmpty())
            return purpose.isEmpty() ? label->text() : purpose;
        return purpose + QLatin1Char(' ') + label->text();
    }

    QList<std::pair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        auto found = QAccessibleWidget::relations(match);
        const auto *label = static_cast<const QLabel *>(widget());
        if ((match & QAccessible::Labelled) && label->buddy())
            if (QAccessibleInterface *buddy = QAccessible::queryAccessibleInterface(label->buddy()))
                found.append({buddy, QAccessible::Labelled});
        return found;
    }
};

QAccessibleInterface *labelInterface(const QString &className, QObject *object)
{
    if (className != QLatin1String(Label::staticMetaObject.className()))
        return nullptr;
    return new LabelAccessible(static_cast<Label *>(object));
}

// F10 opens the first menu as Alt and then Down do: the menu bar takes the keyboard first,
// remembering the control that had it, so that moving between menus keeps the focus in the menu
// bar instead of handing it back to the form. Qt reaches that keyboard mode only from Alt itself.
void openFirstMenu(QMenuBar *bar)
{
    auto *keyboard = static_cast<QMenuBarPrivate *>(QObjectPrivate::get(bar));
    keyboard->keyboardFocusWidget = QApplication::focusWidget();
    keyboard->keyboardState = true;
    bar->setFocus(Qt::MenuBarFocusReason);
    bar->setActiveAction(bar->actions().constFirst());
}

// Escape in a menu of the bar closes it and gives the keyboard straight back to the control that
// had it, which screen readers then present; Qt would leave the keyboard in the menu bar, where
// the next key is lost. Escape out of a submenu goes back to its item in the menu, which screen
// readers are told, as Qt tells them only when another item is highlighted.
class MenuEscape : public QObject {
public:
    explicit MenuEscape(QMenuBar *bar) : QObject(bar), bar_(bar) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress
            || !static_cast<QKeyEvent *>(event)->matches(QKeySequence::Cancel))
            return false;
        auto *menu = static_cast<QMenu *>(watched);
        if (bar_->actions().contains(menu->menuAction())) {
            QKeyEvent cancel(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(bar_, &cancel);
            return true;
        }
        if (auto *parent = qobject_cast<QMenu *>(menu->parentWidget()))
            QTimer::singleShot(0, parent, [parent] {
                if (!parent->isVisible() || !parent->activeAction())
                    return;
                QAccessibleEvent focus(parent, QAccessible::Focus);
                focus.setChild(int(parent->actions().indexOf(parent->activeAction())));
                QAccessible::updateAccessibility(&focus);
            });
        return false;
    }

private:
    QMenuBar *bar_;
};

} // namespace

Form::Form(const FormLook &look) : look_(look), client_(new Surface(this))
{
    // Ctrl+Q closes the window as its close box does, Unload included.
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this, this, &QWidget::close);
    static const bool labelsReadable = (QAccessible::installFactory(labelInterface), true);
    Q_UNUSED(labelsReadable);
    static const bool placesInDevicePixels = (reportScreenPlacesInDevicePixels(), true);
    Q_UNUSED(placesInDevicePixels);
    setObjectName(look.name);
    setWindowTitle(look.caption);
    auto *surface = surfaceOf(client_);
    surface->stored = look.client.toPixels().size();
    if (look.back)
        surface->color = toQColor(*look.back, QApplication::style()->standardPalette());
    client_->setObjectName(look.name + QStringLiteral("_client"));
    client_->setFont(defaultFont.toQFont());
    setCentralWidget(client_);
}

QColor Form::backColor() const { return surfaceOf(client_)->shownColor(); }

void Form::setBackColor(StoredColor color)
{
    surfaceOf(client_)->color = toQColor(color, QApplication::style()->standardPalette());
    client_->update();
}

template <typename T> T *Form::adopt(T *control, const char *name, Rect place, const ControlLook &look)
{
    control->setObjectName(QString::fromUtf8(name));
    control->setGeometry(place.toPixels());
    if (look.font)
        control->setFont(look.font->toQFont());
    if (look.fore)
        setColorRole(control, QPalette::WindowText, *look.fore);
    if (!look.toolTip.isEmpty())
        control->setToolTip(look.toolTip);
    return control;
}

Button *Form::button(const char *name, const QString &caption, Rect place, const ControlLook &look)
{
    auto *control = adopt(new Button(caption, client_), name, place, look);
    if (look.graphical && look.back) {
        control->setGraphical(true);
        setStoredBackground(control, QPalette::Button, QPalette::ButtonText, *look.back, look);
    }
    control->setAccessibleName(caption);
    return control;
}

// A text box lays its empty text out while it is built, in the application font, before it
// takes the font it shows: a font engine matched and loaded for nothing (about 5 M instructions
// of the phone book's start). So the first text box of a window switches the application font to
// its own, the window's further controls are built in it, and the first menu (which takes the
// application font when it is built) or startForm puts the desktop's back: one switch per window
// instead of two per box. The cost: an application font set by the program no longer follows the
// desktop's, so a desktop font change reaches dialogs and menus at the next start only.
template <typename Control, typename... Arguments>
Control *Form::builtInItsFont(const ControlLook &look, const Arguments &...before)
{
    if (!desktopFont_) {
        desktopFont_ = QGuiApplication::font();
        QGuiApplication::setFont(look.font ? look.font->toQFont() : client_->font());
    }
    return new Control(before..., client_);
}

void Form::putDesktopFontBack()
{
    if (desktopFont_)
        QGuiApplication::setFont(*std::exchange(desktopFont_, std::nullopt));
}

Form::~Form() { putDesktopFontBack(); }

TextBox *Form::textBox(const char *name, const QString &text, Rect place, const ControlLook &look)
{
    // The text comes after the font, so that it is laid out once, in its own font.
    auto *control = adopt(builtInItsFont<TextBox>(look), name, place, look);
    control->setText(text);
    control->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (look.back)
        setStoredBackground(control, QPalette::Base, QPalette::Text, *look.back, look);
    control->setAccessibleName(look.toolTip.isEmpty() ? control->objectName() : look.toolTip);
    return control;
}

QPlainTextEdit *Form::multiLineTextBox(const char *name, const QString &text, Rect place,
                                       const ControlLook &look)
{
    auto *control = adopt(builtInItsFont<MultiLineTextBox>(look, text), name, place, look);
    if (look.back)
        setStoredBackground(control, QPalette::Base, QPalette::Text, *look.back, look);
    control->setAccessibleName(look.toolTip.isEmpty() ? control->objectName() : look.toolTip);
    return control;
}

QLabel *Form::label(const char *name, const QString &caption, Rect place, const ControlLook &look)
{
    auto *control = adopt(new Label(caption, client_), name, place, look);
    control->setTextFormat(Qt::PlainText);
    control->setWordWrap(true);
    control->setAlignment(Qt::AlignTop | (look.centered ? Qt::AlignHCenter : Qt::AlignLeft));
    if (look.border)
        control->setFrameStyle(QFrame::Box | QFrame::Plain);
    setBackground(control, look);
    return control; // a label's accessible name is its current text
}

ListBox *Form::listBox(const char *name, Rect place)
{
    auto *control = adopt(new ListBox(client_), name, place, {});
    control->setAccessibleName(control->objectName());
    makeSelectionLegible(control);
    return control;
}

CheckBox *Form::checkBox(const char *name, const QString &caption, Rect place, const ControlLook &look)
{
    auto *control = adopt(new CheckBox(caption, client_), name, place, look);
    setBackground(control, look);
    control->setAccessibleName(caption);
    return control;
}

ScrollBar *Form::scrollBar(const char *name, Rect place, int minimum, int maximum)
{
    auto *control = adopt(new ScrollBar(client_), name, place, {});
    control->setRange(minimum, maximum);
    control->setFocusPolicy(Qt::StrongFocus);
    control->setAccessibleName(control->objectName());
    return control;
}

QTimer *Form::timer(const char *name, int intervalMs)
{
    auto *control = new QTimer(this);
    control->setObjectName(QString::fromUtf8(name));
    control->setTimerType(Qt::PreciseTimer);
    control->start(intervalMs);
    return control;
}

Image *Form::image(const char *name, Rect place) { return adopt(new Image(client_), name, place, {}); }

Shape *Form::shape(const char *name, Rect place, const ShapeLook &look)
{
    return adopt(new Shape(look, client_), name, place, {});
}

Line *Form::line(const char *name, Point from, Point to, int thickness, StoredColor color)
{
    auto *control = new Line(from.toPixels(), to.toPixels(), thickness, color, client_);
    control->setObjectName(QString::fromUtf8(name));
    return control;
}

QMenu *Form::menu(const char *name, const QString &caption)
{
    putDesktopFontBack();
    if (menuBar()->actions().isEmpty()) {
        // F10 opens the first menu, as in the desktop's other programs; Alt reaches the bar too.
        new QShortcut(QKeySequence(Qt::Key_F10), this, this, [this] { openFirstMenu(menuBar()); });
        menuEscape_ = new MenuEscape(menuBar());
    }
    QMenu *created = menuBar()->addMenu(caption);
    created->installEventFilter(menuEscape_);
    created->setObjectName(QString::fromUtf8(name));
    created->menuAction()->setObjectName(QString::fromUtf8(name));
    return created;
}

QMenu *Form::subMenu(QMenu *parent, const char *name, const QString &caption)
{
    QMenu *created = parent->addMenu(caption);
    created->installEventFilter(menuEscape_);
    created->setObjectName(QString::fromUtf8(name));
    created->menuAction()->setObjectName(QString::fromUtf8(name));
    return created;
}

QAction *Form::menuItem(QMenu *parent, const char *name, const QString &caption,
                        std::function<void()> onClick)
{
    QAction *item = parent->addAction(caption);
    item->setObjectName(QString::fromUtf8(name));
    connect(item, &QAction::triggered, this, std::move(onClick));
    return item;
}

void Form::nameBoxAfter(QLabel *label, QWidget *box, const QString &spokenName)
{
    label->setBuddy(box);
    box->setAccessibleName(spokenName.isEmpty() ? label->text() : spokenName);
}

void Form::setTabOrder(std::initializer_list<QWidget *> order)
{
    QWidget *previous = nullptr;
    for (QWidget *widget : order) {
        if (previous)
            QWidget::setTabOrder(previous, widget);
        else
            widget->setFocus();
        previous = widget;
    }
}

void Form::endSession()
{
    endingSession_ = true;
    if (QWidget *question = QApplication::activeModalWidget())
        question->close(); // its answer is then read as the session's
    close();
}

void Form::closeEvent(QCloseEvent *event)
{
    if (onUnload())
        event->accept();
    else
        event->ignore();
}

bool onWayland() { return QGuiApplication::platformName().startsWith(u"wayland"); }

void Form::placeAtStoredPosition()
{
    // The stored rectangle is the client area's; a menu bar lies above it.
    const QRect client = look_.client.toPixels();
    const int menuHeight = menuWidget() ? menuWidget()->sizeHint().height() : 0;
    Screens screens{{}, !onWayland()};
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        screens.areas.append(primary->availableGeometry());
    for (const QScreen *screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            screens.areas.append(screen->availableGeometry());
    const DesignedPlace design{
        QSize(client.width(), client.height() + menuHeight),
        look_.systemPlacesWindow ? std::nullopt : std::optional(client.topLeft() - QPoint(0, menuHeight))};
    const WindowPlace place = placeWindow(storedPlace_, design, screens);
    if (place.framePosition) {
        resize(place.size);
        move(*place.framePosition);
        openedAt_ = {geometry(), *place.framePosition};
    } else if (place.clientPosition) {
        setGeometry(QRect(*place.clientPosition, place.size));
    } else {
        resize(place.size);
    }
    if (place.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void Form::moveEvent(QMoveEvent *event)
{
    // Window managers draw another frame around a maximized window (openbox drops its borders),
    // so the normal place is computed with the frame the window had when it was last normal.
    if (isVisible() && windowState() == Qt::WindowNoState)
        normalFrameOffset_ = geometry().topLeft() - frameGeometry().topLeft();
    QMainWindow::moveEvent(event);
}

StoredPlace Form::placeToStore() const
{
    // normalGeometry() is the client area's in the normal state, kept by Qt while maximized; the
    // frame's borders and title bar are as the window has them now.
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    const QPoint frameOffset = normalFrameOffset_.value_or(geometry().topLeft() - frameGeometry().topLeft());
    const QSize frameExtra = frameGeometry().size() - geometry().size();
    StoredPlace place{std::nullopt, normal.size(), normal.size() + frameExtra,
                      bool(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))};
    // The compositor places every window and tells programs no place; and it may size a window
    // (a tiling one does) without telling that apart from the user's choice.
    if (onWayland())
        return {std::nullopt, std::nullopt, std::nullopt, place.maximized};
    // A window that opened maximized and never left that state keeps the normal geometry Qt had
    // before the frame existed: the place it opened at is still the one to store.
    if (openedAt_ && normal == openedAt_->first)
        place.framePosition = openedAt_->second;
    else
        place.framePosition = normal.topLeft() - frameOffset;
    return place;
}

void startForm(Form &form)
{
    form.putDesktopFontBack();
    form.onLoad();
    form.placeAtStoredPosition();
    form.show();
}

int runForm(Form &form)
{
    // endProgram leaves the loop at once; noting that it did tells the two ends apart below.
    bool ended = false;
    const QScopedValueRollback keep(services().endProgram, std::function<void()>([&ended] {
                                        ended = true;
                                        QCoreApplication::exit(0);
                                    }));
    onEndSignal(&form, [&form] { form.endSession(); });
    startForm(form);
    const int code = QApplication::exec();
    // Terminate follows only the window's closing: not endProgram, which skips it, and not a
    // loop that ended with the window still open (the session quitting the application), where
    // no Unload ran either.
    if (!ended && !form.isVisible())
        form.onTerminate();
    return code;
}

} // namespace common

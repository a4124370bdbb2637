#pragma once

#include "colors.h"
#include "controls.h"
#include "fonts.h"
#include "geometry.h"
#include "listbox.h"
#include "look.h"
#include "window_place.h"

#include <QMainWindow>

#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace common {

// One window of the suite: a form whose client area holds controls at fixed places in twips.
// The frame is resizable; controls are never moved or scaled, and those beyond the stored client
// area come into view when the window is enlarged. A subclass lays out its controls in its
// constructor with the factory functions below and overrides the life events it handles.
class Form : public QMainWindow {
    Q_OBJECT
public:
    explicit Form(const FormLook &look);
    ~Form() override;

    // Runs the Load event; startForm calls it once, after the controls exist, before the show.
    virtual void onLoad() {}
    // Runs the Terminate event, after the window has closed and disappeared.
    virtual void onTerminate() {}

    QColor backColor() const;
    void setBackColor(StoredColor color);

    QWidget *clientArea() const { return client_; }

    // Building the window: each makes a control at its stored place, named by its stored name.
    Button *button(const char *name, const QString &caption, Rect place, const ControlLook &look = {});
    TextBox *textBox(const char *name, const QString &text, Rect place, const ControlLook &look = {});
    QPlainTextEdit *multiLineTextBox(const char *name, const QString &text, Rect place,
                                     const ControlLook &look = {});
    QLabel *label(const char *name, const QString &caption, Rect place, const ControlLook &look = {});
    ListBox *listBox(const char *name, Rect place);
    CheckBox *checkBox(const char *name, const QString &caption, Rect place, const ControlLook &look = {});
    ScrollBar *scrollBar(const char *name, Rect place, int minimum, int maximum);
    QTimer *timer(const char *name, int intervalMs);
    Image *image(const char *name, Rect place);
    Shape *shape(const char *name, Rect place, const ShapeLook &look);
    Line *line(const char *name, Point from, Point to, int thickness, StoredColor color = colors::menuText);

    QMenu *menu(const char *name, const QString &caption);
    QMenu *subMenu(QMenu *parent, const char *name, const QString &caption);
    QAction *menuItem(QMenu *parent, const char *name, const QString &caption, std::function<void()> onClick);

    // Makes a label name the box beside it, for screen readers and keyboard users; a spoken
    // name, where given, replaces a caption that reads poorly aloud.
    static void nameBoxAfter(QLabel *label, QWidget *box, const QString &spokenName = {});

    // The keyboard order of the controls that take the focus; the first has it at start.
    void setTabOrder(std::initializer_list<QWidget *> order);

    // Where the user left the window last time: startForm opens it there as far as it fits the
    // screens (see placeWindow).
    void setStoredPlace(const StoredPlace &place) { storedPlace_ = place; }
    // What to store of the window when it ends: its place and size in the normal state (also
    // while maximized), and whether it is maximized. Wayland gives programs no place.
    StoredPlace placeToStore() const;

    // Closes the window for an end signal (SIGTERM, SIGHUP, SIGINT), as its close box does, but
    // with nobody there to answer: a question already open is closed first, and Unload and
    // Terminate ask nothing (see endingSession).
    void endSession();

protected:
    // Whether the window is closing for an end signal: Unload and Terminate then ask and tell
    // nothing.
    bool endingSession() const { return endingSession_; }

    // Runs the Unload event when the window is being closed; false keeps it open.
    virtual bool onUnload() { return true; }

    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    friend void startForm(Form &form);
    template <typename T> T *adopt(T *control, const char *name, Rect place, const ControlLook &look);
    template <typename Control, typename... Arguments>
    Control *builtInItsFont(const ControlLook &look, const Arguments &...before);
    void putDesktopFontBack();
    void placeAtStoredPosition();

    FormLook look_;
    QWidget *client_;
    StoredPlace storedPlace_;
    bool endingSession_ = false;
    std::optional<QFont> desktopFont_; // the application font while the window is built in a text box's
    QObject *menuEscape_ = nullptr;    // watches every menu's Escape (form.cpp)
    std::optional<std::pair<QRect, QPoint>> openedAt_; // the geometry before the show, and the frame's place
    std::optional<QPoint> normalFrameOffset_; // the client area within the frame, in the normal state
};

// Whether the windows are on a Wayland compositor, which places them and takes their icons from
// their desktop entries.
bool onWayland();

// A form's life, all of it here:
// - startForm: the desktop's application font back (see textBox), Load, then the window takes
//   its stored size (and place) and shows. Programs, tests and benchmarks all start a form
//   with it.
// - runForm: startForm, then the event loop until the program ends, then Terminate if the
//   program ended by the window closing. Unload runs as the window closes (closeEvent); an end
//   signal closes it through endSession.
// Returns the exit code.
void startForm(Form &form);
int runForm(Form &form);

} // namespace common

#pragma once

#include "form.h"
#include "services.h"

#include <QAccessible>
#include <QLocale>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <memory>

class QPlatformSessionManager;

namespace testing {

// Sets the application up as the programs do (Fusion style, icon, Qt's texts) and pins the
// locale, so that figures do not depend on the machine.
void setUpApplication(const QString &programName, const QString &localeName = QStringLiteral("ru_RU"));

// The text with the space before its "AM" or "PM" written as the locale writes it there (a
// narrow no-break space in Qt 6.8's locale data, a plain space before).
QString withDayHalfGap(QString text, const QLocale &locale);

// Records every message box, question, end-program request and announcement for as long as it
// lives, instead of showing, sending or acting on them. Yes/no questions get the answer set in
// `answer`, questions with several choices the choice at index `choice`. Without a recorder a
// modal box still never waits: any that shows in a test fails it at once, naming its text, and
// is closed.
class ServiceRecorder {
public:
    ServiceRecorder();
    ~ServiceRecorder();
    ServiceRecorder(const ServiceRecorder &) = delete;
    ServiceRecorder &operator=(const ServiceRecorder &) = delete;

    QStringList messages;
    QStringList questions;
    bool answer = false;
    QStringList choiceQuestions;
    QList<QStringList> offeredChoices;
    int choice = 2;
    int endRequests = 0;
    QStringList announcements; // each as one event's handlers made it
    // Whether any top-level window was visible when each message was shown.
    QList<bool> windowVisibleAtMessage;

private:
    common::Services saved_;
};

// The child of `parent` with this object name and type; a missing one stops the test run.
template <typename T> T *child(const QObject *parent, const QString &name)
{
    T *found = parent->findChild<T *>(name);
    if (!found)
        qFatal("No %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return found;
}

// Types a text into a widget one key at a time, as a user would; unlike QTest::keyClicks it
// takes any letters, Cyrillic included.
void type(QWidget *widget, const QString &text);

// Clicks a list box's row with the mouse, scrolling it into view first.
void clickItem(common::ListBox *list, int row);

// Turns Qt's accessibility on, as a screen reader's connection does, and records the events sent
// to screen readers for as long as it lives. One recorder at a time.
class AccessibilityEvents {
public:
    AccessibilityEvents();
    ~AccessibilityEvents();
    AccessibilityEvents(const AccessibilityEvents &) = delete;
    AccessibilityEvents &operator=(const AccessibilityEvents &) = delete;

    // How many events of this type were sent about this object.
    int count(const QObject *object, QAccessible::Event type) const;
    // The name of each node a focus event was sent about (a control, or a row of one), in order.
    QStringList focused;
    void clear()
    {
        events_.clear();
        focused.clear();
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        announcements.clear();
#endif
    }

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // An announcement as it was sent: the message, how urgently, and the name of the node it was
    // sent about (a control, or a row of one).
    struct Announcement {
        QString message;
        QAccessible::AnnouncementPoliteness politeness;
        QString node;
        bool operator==(const Announcement &) const = default;
    };
    QList<Announcement> announcements;
#endif

private:
    static void record(QAccessibleEvent *event);
    QList<std::pair<const QObject *, QAccessible::Event>> events_;
};

// Stands in for the desktop's session manager for as long as it lives, in place of the platform's
// own (XSMP under X11): logOut() asks the application to save and end as a session manager does
// at logout, through Qt's own path (commitDataRequest), and tells whether the application let
// the logout go on or cancelled it.
class SessionManagerStandIn {
public:
    SessionManagerStandIn();
    ~SessionManagerStandIn();
    SessionManagerStandIn(const SessionManagerStandIn &) = delete;
    SessionManagerStandIn &operator=(const SessionManagerStandIn &) = delete;

    // False when the application cancelled the logout.
    bool logOut();

private:
    class Recording;
    std::unique_ptr<Recording> recording_;
    QPlatformSessionManager *saved_;
};

// Starts a window as its program does (Load, placement, show) and waits until it is exposed and
// active, so that focus and input work.
bool startAndActivate(common::Form &window);

} // namespace testing

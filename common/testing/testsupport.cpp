#include "testsupport.h"

#include "form.h"
#include "program.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <private/qguiapplication_p.h>
#include <private/qsessionmanager_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <qpa/qplatformsessionmanager.h>

namespace testing {
namespace {
AccessibilityEvents *currentRecorder = nullptr;

// Without a screen reader Qt sends no events at all; Qt's own tests switch the platform's
// accessibility on the same way.
void setAccessibilityActive(bool active)
{
    if (QPlatformAccessibility *platform = QGuiApplicationPrivate::platformIntegration()->accessibility())
        platform->setActive(active);
}
// Every box the programs show goes through the services, which tests record; a modal box that
// shows all the same was not expected (no recorder in scope, or a box opened past the services)
// and would wait for a click until ctest's time limit. The test fails at once instead, naming the
// box's title and text, and the box is closed as Escape closes it.
class UnexpectedBoxGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *box = static_cast<QWidget *>(watched);
        if (!box->isWindow() || !box->isModal())
            return false;
        QStringList texts{box->windowTitle()};
        for (const QLabel *label : box->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts.append(label->text());
        QTest::qFail(qPrintable(QStringLiteral("unexpected modal box: ") + texts.join(QStringLiteral(" | "))),
                     __FILE__, __LINE__);
        QTimer::singleShot(0, box, [box] {
            if (auto *dialog = qobject_cast<QDialog *>(box))
                dialog->reject();
            else
                box->close();
        });
        return false;
    }
};

// Watches every test's application from its start, whether or not the test sets it up; also one
// without widgets, where nothing shows.
void guardAgainstUnexpectedBoxes()
{
    QCoreApplication *application = QCoreApplication::instance();
    application->installEventFilter(new UnexpectedBoxGuard(application));
}
Q_COREAPP_STARTUP_FUNCTION(guardAgainstUnexpectedBoxes)

} // namespace

void setUpApplication(const QString &programName, const QString &localeName)
{
    // No arguments are passed, so only QT_STYLE_OVERRIDE can count as a choice of style here.
    common::setDefaultStyle({});
    common::configureApplication({programName, QStringLiteral("test")});
    QLocale::setDefault(QLocale(localeName));
}

QString withDayHalfGap(QString text, const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    const qsizetype dayHalf = format.indexOf(QLatin1Char('a'), 0, Qt::CaseInsensitive);
    const QChar gap = dayHalf > 0 ? format.at(dayHalf - 1) : QLatin1Char(' ');
    for (const char *half : {" AM", " PM"})
        text.replace(QLatin1String(half), gap + QLatin1String(half + 1));
    return text;
}

ServiceRecorder::ServiceRecorder() : saved_(common::services())
{
    auto &services = common::services();
    services.showMessage = [this](const QString &text) {
        messages.append(text);
        bool anyVisible = false;
        for (const QWidget *window : QApplication::topLevelWidgets())
            anyVisible = anyVisible || window->isVisible();
        windowVisibleAtMessage.append(anyVisible);
    };
    services.askYesNo = [this](const QString &text) {
        questions.append(text);
        return answer;
    };
    services.askChoice = [this](const QString &text, const QStringList &choices) {
        choiceQuestions.append(text);
        offeredChoices.append(choices);
        return choice;
    };
    services.endProgram = [this] { ++endRequests; };
    services.announce = [this](const QString &message) { announcements.append(message); };
}

ServiceRecorder::~ServiceRecorder() { common::services() = saved_; }

void type(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        // Qt's key codes for Latin letters and digits are their upper-case characters, so 'a' is
        // sent as Key_A (0x41). Other signs have no key code here and arrive by the event's text
        // alone.
        const int key = c.isLetterOrNumber() ? int(c.toUpper().unicode()) : int(Qt::Key_unknown);
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key(key), QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key(key), QString(c), Qt::NoModifier);
    }
}

void clickItem(common::ListBox *list, int row)
{
    const QModelIndex index = list->model()->index(row, 0);
    // Scrolling comes first because visualRect() gives the row's place in the viewport as it is
    // scrolled now.
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

AccessibilityEvents::AccessibilityEvents()
{
    Q_ASSERT(!currentRecorder);
    currentRecorder = this;
    setAccessibilityActive(true);
    QAccessible::installUpdateHandler(record);
}

AccessibilityEvents::~AccessibilityEvents()
{
    QAccessible::installUpdateHandler(nullptr);
    setAccessibilityActive(false);
    currentRecorder = nullptr;
}

void AccessibilityEvents::record(QAccessibleEvent *event)
{
    if (!currentRecorder)
        return;
    currentRecorder->events_.append({event->object(), event->type()});
    if (event->type() == QAccessible::Focus) {
        QAccessibleInterface *node = event->accessibleInterface();
        currentRecorder->focused.append(node ? node->text(QAccessible::Name) : QString());
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (event->type() == QAccessible::Announcement) {
        const auto *announcement = static_cast<QAccessibleAnnouncementEvent *>(event);
        QAccessibleInterface *node = event->accessibleInterface();
        currentRecorder->announcements.append({announcement->message(), announcement->politeness(),
                                               node ? node->text(QAccessible::Name) : QString()});
    }
#endif
}

int AccessibilityEvents::count(const QObject *object, QAccessible::Event type) const
{
    // Only the stored address is compared, so events of an object deleted since can still be
    // counted.
    return int(std::ranges::count(events_, std::pair{object, type}));
}

// A platform session manager that lets the application ask the user, and notes a cancel.
class SessionManagerStandIn::Recording : public QPlatformSessionManager {
public:
    Recording() : QPlatformSessionManager(QStringLiteral("test"), QStringLiteral("test")) {}
    bool allowsInteraction() override { return true; }
    void cancel() override { cancelled = true; }
    bool cancelled = false;
};

namespace {
// Not checked by UBSan: the cast's check needs QSessionManagerPrivate's type information, which Qt
// does not export.
__attribute__((no_sanitize("vptr"))) QPlatformSessionManager *&platformSessionManager()
{
    QSessionManager *manager = QGuiApplicationPrivate::instance()->session_manager;
    return static_cast<QSessionManagerPrivate *>(QObjectPrivate::get(manager))->platformSessionManager;
}
} // namespace

SessionManagerStandIn::SessionManagerStandIn()
    : recording_(std::make_unique<Recording>()),
      saved_(std::exchange(platformSessionManager(), recording_.get()))
{
}

SessionManagerStandIn::~SessionManagerStandIn() { platformSessionManager() = saved_; }

bool SessionManagerStandIn::logOut()
{
    recording_->cancelled = false;
    recording_->appCommitData(); // what the platform's session manager calls at logout
    return !recording_->cancelled;
}

bool startAndActivate(common::Form &window)
{
    common::startForm(window);
    window.activateWindow();
    // False when the window has not become active within QTest's default timeout.
    return QTest::qWaitForWindowActive(&window);
}

} // namespace testing

#include "testsupport.h"

#include "form.h"
#include "program.h"

#include <QApplication>
#include <QLocale>

#include <algorithm>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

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
} // namespace

void setUpApplication(const QString &programName, const QString &localeName)
{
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
}

ServiceRecorder::~ServiceRecorder() { common::services() = saved_; }

void type(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        const int key = c.isLetterOrNumber() ? int(c.toUpper().unicode()) : int(Qt::Key_unknown);
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key(key), QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key(key), QString(c), Qt::NoModifier);
    }
}

void clickItem(common::ListBox *list, int row)
{
    const QModelIndex index = list->model()->index(row, 0);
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
    return int(std::ranges::count(events_, std::pair{object, type}));
}

bool startAndActivate(common::Form &window)
{
    common::startForm(window);
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

} // namespace testing

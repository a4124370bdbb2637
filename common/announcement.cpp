#include "announcement.h"

#include "services.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/private/qspiaccessiblebridge_p.h>
#include <qpa/qplatformintegration.h>
#endif

namespace common {
namespace {

// The focused control, or its current row: screen readers present what happens there.
QAccessibleInterface *focusedNode()
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !QAccessible::isActive())
        return nullptr;
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(focus);
    QAccessibleInterface *row = node ? node->focusChild() : nullptr;
    return row ? row : node;
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
// Qt 6.8 has an announcement of its own (AT-SPI object:announcement), which screen readers speak
// as a message, whatever control it comes from and however many follow. It is polite: a result
// follows the user's own key or click, and waits for the screen reader to finish what it says of
// that control (its new value, the row it moved to) instead of cutting it off.
class ScreenReaderMessages {
public:
    static ScreenReaderMessages &instance()
    {
        static ScreenReaderMessages messages;
        return messages;
    }

    void say(const QString &message)
    {
        QAccessibleInterface *target = focusedNode();
        if (!target)
            return;
        QAccessibleAnnouncementEvent event(target, message);
        event.setPoliteness(QAccessible::AnnouncementPoliteness::Polite);
        QAccessible::updateAccessibility(&event);
    }
};
#else
// Screen readers present the changes of the control they are on and no other, and Qt before 6.8
// has no announcement. A change of that control's description is presented as a message, so the
// message goes to the screen reader as one, through the accessibility bus that Qt's bridge keeps
// (Qt's own description events carry no text). Once the focus has moved on, the control's own
// description is told again, so that it reads as before; by then the screen reader no longer
// listens to it. (Orca 48 drops a queued description change when another from the same control
// follows, so this route is for the Qt releases without an announcement only.)
class ScreenReaderMessages : public QObject {
public:
    static ScreenReaderMessages &instance()
    {
        static auto *messages = new ScreenReaderMessages(qApp);
        return *messages;
    }

    void say(const QString &message)
    {
        QAccessibleInterface *target = focusedNode();
        if (!target)
            return;
        restore();
        tellDescription(target, message);
        const QString own = target->text(QAccessible::Description);
        if (own.isEmpty())
            tellDescription(target, own); // an empty description is not spoken: back at once
        else
            told_ = QAccessible::uniqueId(target);
    }

private:
    explicit ScreenReaderMessages(QObject *parent) : QObject(parent)
    {
        // Queued, so that the screen reader has heard of the new focus first.
        connect(qApp, &QApplication::focusChanged, this,
                [this] { QTimer::singleShot(0, this, &ScreenReaderMessages::restore); });
    }

    void restore()
    {
        if (!told_)
            return;
        QAccessibleInterface *node = QAccessible::accessibleInterface(told_);
        told_ = 0;
        if (node && node->isValid() && node != focusedNode())
            tellDescription(node, node->text(QAccessible::Description));
        else if (node && node->isValid())
            told_ = QAccessible::uniqueId(node); // still on it: later
    }

    // object:property-change:accessible-description, as the bridge sends it, with the text.
    static void tellDescription(QAccessibleInterface *node, const QString &text)
    {
        auto *bridge = dynamic_cast<QSpiAccessibleBridge *>(
            QGuiApplicationPrivate::platformIntegration()->accessibility());
        if (!bridge)
            return;
        const QDBusConnection bus = bridge->dBusConnection();
        const QString path =
            QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(QAccessible::uniqueId(node));
        QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"),
                                                         QStringLiteral("PropertyChange"));
        QDBusArgument application;
        application.beginStructure();
        application << bus.baseService() << QDBusObjectPath("/org/a11y/atspi/accessible/root");
        application.endStructure();
        signal << QStringLiteral("accessible-description") << 0 << 0
               << QVariant::fromValue(QDBusVariant(text)) << QVariant::fromValue(application);
        bus.send(signal);
    }

    QAccessible::Id told_ = 0; // the node last given a message, until it has its description back
};
#endif

// Gathers what one event announces and hands it on once the event is over.
class Gatherer : public QObject {
public:
    static Gatherer &instance()
    {
        static auto *gatherer = new Gatherer(qApp);
        return *gatherer;
    }

    void add(const QString &part)
    {
        if (part.isEmpty())
            return;
        if (parts_.isEmpty())
            QTimer::singleShot(0, this, [this] {
                const QString message = parts_.join(QStringLiteral(", "));
                parts_.clear();
                services().announce(message);
            });
        parts_.append(part);
    }

private:
    using QObject::QObject;
    QStringList parts_;
};

// What a screen reader itself says of a change at the focus: the row a list moved to, the value a
// scroll bar moved to. A text box's typing is echoed key by key, not as its value: nothing.
QString toldAtFocus()
{
    QAccessibleInterface *node = focusedNode();
    if (!node)
        return {};
    if (node->role() == QAccessible::ListItem)
        return node->text(QAccessible::Name).trimmed();
    return node->valueInterface() ? node->text(QAccessible::Value).trimmed() : QString();
}

// The value a control shows: a label's text, else its accessible value.
QString shownValue(const QWidget *control)
{
    if (const auto *label = qobject_cast<const QLabel *>(control))
        return label->text().trimmed();
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(const_cast<QWidget *>(control));
    return node ? node->text(QAccessible::Value).trimmed() : QString();
}

} // namespace

QString spokenText(const QWidget *control)
{
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(const_cast<QWidget *>(control));
    if (!node || !control->isVisible())
        return {};
    QStringList parts;
    for (const QString &part : {node->text(QAccessible::Name), node->text(QAccessible::Value)})
        if (!part.trimmed().isEmpty())
            parts.append(part.trimmed());
    return parts.join(QLatin1Char(' '));
}

void announce(std::initializer_list<const QWidget *> controls)
{
    // What the screen reader already says of the focused control's change is not said again.
    const QString told = toldAtFocus();
    for (const QWidget *control : controls)
        if (told.isEmpty() || shownValue(control) != told)
            Gatherer::instance().add(spokenText(control));
}

void announce(const QString &message) { Gatherer::instance().add(message); }

void tellScreenReader(const QString &message) { ScreenReaderMessages::instance().say(message); }

} // namespace common

#include "screen_places.h"

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/private/qhighdpiscaling_p.h>
#include <QtGui/private/qspiaccessiblebridge_p.h>
#include <qpa/qplatformintegration.h>

#include <algorithm>

namespace common {
namespace {

// Where Qt's bridge serves every node of the tree, one path below it per node.
constexpr QLatin1StringView nodesPath("/org/a11y/atspi/accessible");
constexpr QLatin1StringView component("org.a11y.atspi.Component");
constexpr QLatin1StringView text("org.a11y.atspi.Text");
constexpr uint windowCoordinates = 1; // else screen coordinates, as Qt's bridge takes them

QAccessibleInterface *nodeAt(const QString &path)
{
    const QStringView id = QStringView(path).mid(nodesPath.size() + 1);
    if (id == u"root")
        return QAccessible::queryAccessibleInterface(qApp);
    bool number = false;
    const QAccessible::Id found = id.toUInt(&number);
    return number ? QAccessible::accessibleInterface(found) : nullptr;
}

// A node's top-level window, from which window coordinates count, found as Qt's bridge finds it.
QAccessibleInterface *windowOf(QAccessibleInterface *node)
{
    while (node && node->role() != QAccessible::Window)
        node = node->parent();
    return node;
}

// Between Qt's logical pixels on the screen and the screen's own, for a node's window.
QRect toDevice(QAccessibleInterface *node, const QRect &logical)
{
    const QWindow *window = node->window();
    return window ? QHighDpi::toNativePixels(logical, window) : logical;
}

QPoint toLogical(QAccessibleInterface *node, const QPoint &device)
{
    const QWindow *window = node->window();
    return window ? QHighDpi::fromNativePixels(device, window) : device;
}

// A rectangle in the coordinates asked for: the screen's, or the node's window's.
QRect placed(QAccessibleInterface *node, const QRect &logical, uint coordinates)
{
    const QRect onScreen = toDevice(node, logical);
    QAccessibleInterface *window = coordinates == windowCoordinates ? windowOf(node) : nullptr;
    return window ? onScreen.translated(-toDevice(window, window->rect()).topLeft()) : onScreen;
}

QPoint logicalPoint(QAccessibleInterface *node, int x, int y, uint coordinates)
{
    QAccessibleInterface *window = coordinates == windowCoordinates ? windowOf(node) : nullptr;
    const QPoint onScreen = window ? QPoint(x, y) + toDevice(window, window->rect()).topLeft() : QPoint(x, y);
    const QPoint logical = toLogical(node, onScreen);
    return window ? logical - window->rect().topLeft() : logical;
}

QRect textRange(QAccessibleTextInterface *box, int start, int end)
{
    QRect range;
    for (int offset = start; offset < std::max(end, start + 1); ++offset)
        range |= box->characterRect(offset);
    return range;
}

// Answers the calls that give or take places on the screen in device pixels, from the tree's own
// nodes, and hands every other call to Qt's bridge unchanged. A call that takes a point goes to
// the bridge with the point in logical pixels.
class DevicePixelNodes : public QDBusVirtualObject {
public:
    explicit DevicePixelNodes(QDBusVirtualObject *bridgeNodes)
        : QDBusVirtualObject(bridgeNodes), bridgeNodes_(bridgeNodes)
    {
    }

    QString introspect(const QString &path) const override { return bridgeNodes_->introspect(path); }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        QAccessibleInterface *node = nodeAt(message.path());
        const QList<QVariant> in = message.arguments();
        const QString &member = message.member();
        const bool asked = message.interface() == component || message.interface() == text;
        if (!node || !node->isValid() || !asked)
            return bridgeNodes_->handleMessage(message, connection);
        const auto reply = [&](const QList<QVariant> &out) {
            return connection.send(message.createReply(out));
        };
        const auto coordinates = [&](qsizetype at) { return in.size() > at ? in.at(at).toUInt() : 0u; };
        if (member == u"GetExtents") {
            const QRect rect = placed(node, node->rect(), coordinates(0));
            QDBusArgument extents;
            extents.beginStructure();
            extents << rect.x() << rect.y() << rect.width() << rect.height();
            extents.endStructure();
            return reply({QVariant::fromValue(extents)});
        }
        if (member == u"GetPosition") {
            const QPoint position = placed(node, node->rect(), coordinates(0)).topLeft();
            return reply({position.x(), position.y()});
        }
        if (member == u"GetSize") {
            const QSize size = toDevice(node, node->rect()).size();
            return reply({size.width(), size.height()});
        }
        QAccessibleTextInterface *box = node->textInterface();
        if (box && (member == u"GetCharacterExtents" || member == u"GetRangeExtents")) {
            const bool one = member == u"GetCharacterExtents";
            const int start = in.value(0).toInt();
            const QRect rect = placed(node, textRange(box, start, one ? start + 1 : in.value(1).toInt()),
                                      coordinates(one ? 1 : 2));
            return reply({rect.x(), rect.y(), rect.width(), rect.height()});
        }
        if (member == u"Contains" || member == u"GetAccessibleAtPoint" || member == u"GetOffsetAtPoint") {
            const QPoint logical =
                logicalPoint(node, in.value(0).toInt(), in.value(1).toInt(), coordinates(2));
            QDBusMessage forwarded = message;
            forwarded.setArguments({logical.x(), logical.y(), coordinates(2)});
            return bridgeNodes_->handleMessage(forwarded, connection);
        }
        return bridgeNodes_->handleMessage(message, connection);
    }

private:
    QDBusVirtualObject *bridgeNodes_;
};

// Puts itself in front of the bridge's nodes once the bridge serves them: the bridge makes them
// when a screen reader turns it on, just after telling the observers.
void coverBridgeNodes()
{
    auto *bridge =
        dynamic_cast<QSpiAccessibleBridge *>(QGuiApplicationPrivate::platformIntegration()->accessibility());
    if (!bridge)
        return;
    auto *nodes = bridge->findChild<QDBusVirtualObject *>(QString(), Qt::FindDirectChildrenOnly);
    if (!nodes || nodes->findChild<QDBusVirtualObject *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    QDBusConnection bus = bridge->dBusConnection();
    bus.unregisterObject(nodesPath);
    bus.registerVirtualObject(nodesPath, new DevicePixelNodes(nodes), QDBusConnection::SubPath);
}

class BridgeStart : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override
    {
        if (active)
            QTimer::singleShot(0, qApp, coverBridgeNodes);
    }
};

} // namespace

void reportScreenPlacesInDevicePixels()
{
    static BridgeStart start;
    QAccessible::installActivationObserver(&start);
    if (QAccessible::isActive())
        QTimer::singleShot(0, qApp, coverBridgeNodes);
}

} // namespace common

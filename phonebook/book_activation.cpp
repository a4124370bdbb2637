#include "book_activation.h"

#include "file_access.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>

namespace phonebook {
namespace {

const QString interfaceName = QStringLiteral("org.freedesktop.Application");

QDBusMessage busCall(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                          QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), method);
}

// Calls `answered` with the reply to `call`, sent without waiting, unless `context` goes first.
void callAsync(const QDBusMessage &call, int timeoutMs, QObject *context,
               const std::function<void(const QDBusMessage &)> &answered)
{
    auto *watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, timeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, answered] {
        watcher->deleteLater();
        answered(watcher->reply());
    });
}

// One start's request to the holder of a folder: Activate, tried again while the holder does
// not own its name yet (it may have started a moment ago), then whether the answer came from
// the lock's holder.
class HolderRequest : public QObject {
public:
    HolderRequest(QObject *context, const QDBusMessage &call, pid_t holder, std::function<void(bool)> done,
                  int timeoutMs)
        : QObject(context), call_(call), holder_(holder), done_(std::move(done)), deadline_(timeoutMs)
    {
    }

    void finish(bool activated)
    {
        deleteLater();
        std::exchange(done_, {})(activated);
    }

    void send()
    {
        const int remaining = int(std::max<qint64>(1, deadline_.remainingTime()));
        callAsync(call_, remaining, this, [this](const QDBusMessage &reply) {
            if (reply.type() == QDBusMessage::ReplyMessage)
                checkSender(call_.service());
            else if (reply.errorName() == u"org.freedesktop.DBus.Error.ServiceUnknown"
                     && !deadline_.hasExpired())
                QTimer::singleShot(100, this, &HolderRequest::send);
            else
                finish(false);
        });
    }

private:
    // A process of this user that owns the name but does not hold the lock is not the window,
    // and where the holder is not known (one in another process namespace) no answer can be
    // told from the window's. The bus is asked for the owner of the name that was called: Qt 6.8
    // leaves the sender of a reply empty.
    void checkSender(const QString &sender)
    {
        if (holder_ == 0) {
            finish(false);
            return;
        }
        QDBusMessage ask = busCall(QStringLiteral("GetConnectionUnixProcessID"));
        ask << sender;
        callAsync(ask, BookActivation::answerTimeoutMs, this, [this](const QDBusMessage &reply) {
            finish(reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                   && reply.arguments().constFirst().toUInt() == uint(holder_));
        });
    }

    QDBusMessage call_;
    pid_t holder_;
    std::function<void(bool)> done_;
    QDeadlineTimer deadline_;
};

// The bus name of the book in a folder: the program's desktop id and a digest of the folder's
// canonical path, so that two names of one folder meet and two folders never do.
QString busNameFor(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QByteArray key = nativePath(canonical.isEmpty() ? QDir::cleanPath(folder) : canonical);
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    return QStringLiteral("io.github.orvantik.abonentnik.book_") + QString::fromLatin1(digest);
}

// The object path the freedesktop application interface expects under a bus name.
QString objectPathFor(const QString &busName) { return u'/' + QString(busName).replace(u'.', u'/'); }

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// Sends a client message to the root window, as window managers and launchers listen there.
void sendToRoot(xcb_connection_t *connection, xcb_client_message_event_t message)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    message.response_type = XCB_CLIENT_MESSAGE;
    message.window = message.window ? message.window : root;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT
                       | XCB_EVENT_MASK_PROPERTY_CHANGE,
                   reinterpret_cast<const char *>(&message));
}

// Asks the window manager to activate the window with the launch's time, which focus-stealing
// prevention compares with the user's last action, and ends the launch's startup notification
// (a "remove" message, which Qt sends only when a window is first shown).
void activateForLaunch(QWidget *window, const QByteArray &startupId)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const qsizetype at = startupId.lastIndexOf("_TIME");
    const uint32_t launchTime = at < 0 ? uint32_t(XCB_CURRENT_TIME) : startupId.mid(at + 5).toUInt();
    xcb_client_message_event_t activate{};
    activate.format = 32;
    activate.window = xcb_window_t(window->winId());
    activate.type = atom(connection, "_NET_ACTIVE_WINDOW");
    activate.data.data32[0] = 1; // asked by an application
    activate.data.data32[1] = launchTime;
    sendToRoot(connection, activate);

    // The message is sent in pieces of 20 bytes, the end marked by a NUL.
    const QByteArray text = "remove: ID=" + startupId + '\0';
    xcb_client_message_event_t piece{};
    piece.format = 8;
    piece.type = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t following = atom(connection, "_NET_STARTUP_INFO");
    for (qsizetype sent = 0; sent < text.size(); sent += 20) {
        std::memset(piece.data.data8, 0, sizeof piece.data.data8);
        std::memcpy(piece.data.data8, text.constData() + sent,
                    size_t(std::min<qsizetype>(20, text.size() - sent)));
        sendToRoot(connection, piece);
        piece.type = following;
    }
    xcb_flush(connection);
}

} // namespace

BookActivation::BookActivation(QWidget *window) : QObject(window), window_(window) {}

void BookActivation::serve(const QString &folder, QWidget *window)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return; // no session bus: later starts say that the book is open
    auto *activation = new BookActivation(window);
    const QString name = busNameFor(folder);
    if (!bus.registerObject(objectPathFor(name), activation, QDBusConnection::ExportAllSlots)) {
        delete activation;
        return;
    }
    // The name is asked for without waiting for the bus's answer.
    QDBusMessage request = busCall(QStringLiteral("RequestName"));
    request << name << uint(4); // DBUS_NAME_FLAG_DO_NOT_QUEUE
    callAsync(request, answerTimeoutMs, activation, [](const QDBusMessage &) {});
}

QVariantMap &BookActivation::launchPlatformData()
{
    static QVariantMap platformData;
    return platformData;
}

void BookActivation::noteLaunch()
{
    if (const QString id = qEnvironmentVariable("DESKTOP_STARTUP_ID"); !id.isEmpty())
        launchPlatformData().insert(QStringLiteral("desktop-startup-id"), id);
    if (const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN"); !token.isEmpty())
        launchPlatformData().insert(QStringLiteral("activation-token"), token);
}

void BookActivation::activateHolder(const QString &folder, pid_t holder, QObject *context,
                                    std::function<void(bool)> done, int timeoutMs)
{
    const QString name = busNameFor(folder);
    QDBusMessage call =
        QDBusMessage::createMethodCall(name, objectPathFor(name), interfaceName, QStringLiteral("Activate"));
    call << launchPlatformData();
    auto *request = new HolderRequest(context, call, holder, std::move(done), timeoutMs);
    if (QDBusConnection::sessionBus().isConnected())
        request->send();
    else
        request->finish(false);
}

void BookActivation::Activate(const QVariantMap &platformData)
{
    const QByteArray startupId = platformData.value(QStringLiteral("desktop-startup-id")).toString().toUtf8();
    const QString token = platformData.value(QStringLiteral("activation-token")).toString();
    // Qt's Wayland activation takes the launch's token from the environment.
    if (!token.isEmpty() && QGuiApplication::platformName() == u"wayland")
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    if (!startupId.isEmpty() && QGuiApplication::platformName() == u"xcb")
        activateForLaunch(window_, startupId);
    else
        window_->activateWindow();
}

void BookActivation::Open(const QStringList &, const QVariantMap &platformData) { Activate(platformData); }

void BookActivation::ActivateAction(const QString &, const QVariantList &, const QVariantMap &platformData)
{
    Activate(platformData); // the book has no actions of its own
}

} // namespace phonebook

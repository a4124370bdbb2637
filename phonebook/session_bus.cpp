#include "session_bus.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QScopeGuard>
#include <QtEndian>

#include <functional>
#include <optional>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace phonebook {
namespace {

QByteArray unescaped(QByteArrayView value) { return QByteArray::fromPercentEncoding(value.toByteArray()); }

// The socket of the session bus as a sockaddr_un path, an abstract one starting with a NUL;
// nothing when the address names no local socket. Without an address the bus library looks in
// the runtime folder first.
std::optional<QByteArray> socketAddress()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        struct stat status = {};
        QByteArray path = runtime + "/bus";
        if (runtime.isEmpty() || ::stat(path.constData(), &status) != 0 || !S_ISSOCK(status.st_mode))
            return std::nullopt;
        return path;
    }
    // The first of the addresses, "unix:path=/run/user/1000/bus,guid=…", is the one tried first.
    const QByteArray first = address.split(';').constFirst();
    if (!first.startsWith("unix:"))
        return std::nullopt;
    for (const QByteArray &pair : first.mid(5).split(',')) {
        if (pair.startsWith("path="))
            return unescaped(QByteArrayView(pair).sliced(5));
        if (pair.startsWith("abstract="))
            return '\0' + unescaped(QByteArrayView(pair).sliced(9));
    }
    return std::nullopt;
}

void appendLittleEndian(QByteArray &bytes, quint32 value)
{
    char word[4];
    qToLittleEndian(value, word);
    bytes.append(word, 4);
}

// The bus's Hello call, the first a connection must make, in little-endian order.
QByteArray helloMessage()
{
    QByteArray fields;
    const auto field = [&fields](char code, char type, QByteArrayView value) {
        while (fields.size() % 8 != 0)
            fields.append('\0');
        fields.append(code).append('\1').append(type).append('\0');
        appendLittleEndian(fields, quint32(value.size()));
        fields.append(value).append('\0');
    };
    field(1, 'o', "/org/freedesktop/DBus");
    field(6, 's', "org.freedesktop.DBus");
    field(2, 's', "org.freedesktop.DBus");
    field(3, 's', "Hello");
    QByteArray message("l\1\0\1", 4); // little-endian, a method call, no flags, version 1
    appendLittleEndian(message, 0);   // no body
    appendLittleEndian(message, 1);   // serial
    appendLittleEndian(message, quint32(fields.size()));
    message += fields;
    while (message.size() % 8 != 0)
        message.append('\0');
    return message;
}

bool sendAll(int fd, QByteArrayView bytes)
{
    // A few hundred bytes into a fresh local socket: its buffer takes them at once.
    return ::send(fd, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// Reads from the socket until `enough` says the bytes suffice, the peer closes or the time is up.
bool receive(int fd, const QDeadlineTimer &deadline, QByteArray &received,
             const std::function<bool(const QByteArray &)> &enough)
{
    while (!enough(received)) {
        pollfd ready = {fd, POLLIN, 0};
        const int waited = ::poll(&ready, 1, int(deadline.remainingTime()));
        if (waited < 0 && errno == EINTR)
            continue;
        char bytes[512];
        const ssize_t got = waited > 0 ? ::recv(fd, bytes, sizeof bytes, 0) : 0;
        if (got <= 0)
            return false;
        received.append(bytes, got);
    }
    return true;
}

} // namespace

bool sessionBusAnswers(int timeoutMs)
{
    const std::optional<QByteArray> address = socketAddress();
    if (!address)
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    sockaddr_un peer{};
    peer.sun_family = AF_UNIX;
    if (size_t(address->size()) >= sizeof peer.sun_path)
        return false;
    std::copy(address->begin(), address->end(), peer.sun_path);
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(address->size())
                                  + (address->startsWith('\0') ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    // A local socket connects at once or not at all; one whose queue is full is a bus that does
    // not answer. The bus answers the authentication with a line "OK <guid>", then Hello with a
    // method return (message type 2) or an error (3).
    const QByteArray authentication =
        QByteArray("\0AUTH EXTERNAL ", 15) + QByteArray::number(::geteuid()).toHex() + "\r\n";
    QByteArray received;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&peer), length) != 0 || !sendAll(fd, authentication)
        || !receive(fd, deadline, received, [](const QByteArray &bytes) { return bytes.contains("\r\n"); })
        || !received.startsWith("OK ") || !sendAll(fd, QByteArray("BEGIN\r\n") + helloMessage()))
        return false;
    received.remove(0, received.indexOf("\r\n") + 2);
    return receive(fd, deadline, received, [](const QByteArray &bytes) { return bytes.size() >= 2; })
           && (received[1] == '\2' || received[1] == '\3');
}

void setAsideDeafSessionBus(int timeoutMs)
{
    if (!sessionBusAnswers(timeoutMs))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/deaf-session-bus");
}

} // namespace phonebook

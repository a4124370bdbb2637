/*
 * Turns SIGTERM, SIGHUP and the desktop's request to end the session into a call of the window's
 * close(). A signal handler may call very few functions, so it passes a byte through a socket
 * pair, and a notifier closes the window from the event loop. The pair is static state, so one
 * watch can exist at a time.
 */
#include "session_end.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace phonebook {
namespace {

int signalSocket[2] = {-1, -1}; // [0] written by the handler, [1] read by the window's thread
constexpr int endSignals[] = {SIGTERM, SIGHUP};

extern "C" void onEndSignal(int)
{
    // The write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalSocket[0], &byte, 1);
    errno = saved;
}

void setHandler(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : endSignals)
        ::sigaction(signal, &action, nullptr);
}

// Owns the socket pair and the handlers for as long as the window lives.
class SignalWatch : public QObject {
public:
    explicit SignalWatch(QWidget *window) : QObject(window)
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSocket) != 0)
            qFatal("socketpair failed");
        auto *notifier = new QSocketNotifier(signalSocket[1], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, window, [window] {
            char byte;
            [[maybe_unused]] const ssize_t read = ::read(signalSocket[1], &byte, 1);
            window->close();
        });
        // Comes last, since a signal may make the handler write to the pair at once.
        setHandler(onEndSignal);
    }

    ~SignalWatch() override
    {
        // Comes first, so that no signal writes to a closed or reused descriptor.
        setHandler(SIG_DFL);
        ::close(signalSocket[0]);
        ::close(signalSocket[1]);
        signalSocket[0] = signalSocket[1] = -1;
    }
};

} // namespace

void closeOnSessionEnd(QWidget *window)
{
    new SignalWatch(window);
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, window,
                     [window](QSessionManager &manager) {
                         // A window that refuses to close holds up the logout too.
                         if (!window->close())
                             manager.cancel();
                     });
}

} // namespace phonebook

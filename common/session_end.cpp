#include "session_end.h"

#include "commandline.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace common {
namespace {

int signalSocket[2] = {-1, -1}; // [0] written by the handler, [1] read by the window's thread
constexpr int endSignals[] = {SIGTERM, SIGHUP, SIGINT};

extern "C" void noteEndSignal(int)
{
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

// Owns the notifier for as long as its context lives; then the signals end the program again.
class SignalWatch : public QObject {
public:
    SignalWatch(QObject *context, std::function<void()> end) : QObject(context)
    {
        catchEndSignals();
        auto *notifier = new QSocketNotifier(signalSocket[1], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, context, [end = std::move(end)] {
            char bytes[16];
            while (::read(signalSocket[1], bytes, sizeof bytes) > 0) {
            }
            end();
        });
    }

    // A signal caught and not yet acted on stays in the socket for the next watch.
    ~SignalWatch() override { setHandler(SIG_DFL); }
};

} // namespace

void catchEndSignals()
{
    holdStandardDescriptors();
    if (signalSocket[0] < 0
        && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSocket) != 0)
        qFatal("socketpair failed");
    setHandler(noteEndSignal);
}

int pendingEndSignalFd() { return signalSocket[1]; }

void onEndSignal(QObject *context, std::function<void()> end) { new SignalWatch(context, std::move(end)); }

void closeOnLogout(QWidget *window)
{
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, window,
                     [window](QSessionManager &manager) {
                         if (!window->close())
                             manager.cancel();
                     });
}

} // namespace common

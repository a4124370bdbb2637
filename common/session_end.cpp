#include "session_end.h"

#include "commandline.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace common {
namespace {

int signalSocket[2] = {-1, -1}; // [0] written by the handler, [1] read by the window's thread
constexpr int endSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Whether a watch acts on the end signals; without one, nothing waits to be saved.
std::atomic<bool> watched = false;
static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads it");

// The one handler of the end signals for the whole run: without a watch the program ends at
// once, wherever the start is, even inside a library call that waits (a bus that does not
// answer); with one, the signal waits in the socket for the watch.
extern "C" void noteEndSignal(int)
{
    if (!watched)
        ::_exit(0);
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalSocket[0], &byte, 1);
    errno = saved;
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
        watched = true;
    }

    // A signal caught and not yet acted on stays in the socket for the next watch.
    ~SignalWatch() override { watched = false; }
};

} // namespace

void catchEndSignals()
{
    if (signalSocket[0] >= 0)
        return;
    holdStandardDescriptors();
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSocket) != 0)
        qFatal("socketpair failed");
    struct sigaction action = {};
    action.sa_handler = noteEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : endSignals)
        ::sigaction(signal, &action, nullptr);
}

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

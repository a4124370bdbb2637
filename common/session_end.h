#pragma once

#include <functional>

class QObject;
class QWidget;

namespace common {

// Catches SIGTERM, SIGHUP and SIGINT from now on: the handler only writes one byte to a socket
// pair, so a signal that arrives before the window exists (while the files are read) is kept
// until the window can act on it, and never ends the program half-way. It first holds the
// standard descriptors (holdStandardDescriptors), so that its socket never takes 0, 1 or 2.
// runProgram calls it before the application exists.
void catchEndSignals();

// A descriptor that is readable while an end signal that catchEndSignals() caught waits to be
// acted on, so that a wait before the window exists can stop at it; -1 before that call.
int pendingEndSignalFd();

// Runs `end` when the program receives one of the end signals, also one caught before this
// call and not yet acted on, for as long as `context` lives; then the signals end the program
// again. One at a time.
void onEndSignal(QObject *context, std::function<void()> end);

// Closes a window through its normal close path, so that it saves as on the close box, when the
// desktop session ends (Qt's commitDataRequest at logout); a window that refuses to close
// cancels the logout.
void closeOnLogout(QWidget *window);

} // namespace common

#pragma once

#include <functional>

class QObject;
class QWidget;

namespace common {

// Catches SIGTERM, SIGHUP and SIGINT from now on, with one handler for the whole run that is never
// taken back: while no window watches them (the start, until the window has anything to save,
// and the end, once it has saved) an end signal ends the program at once with exit code 0, even
// while a library waits inside a call; while a watch lives, the signal waits for it. The first
// call holds the standard descriptors (holdStandardDescriptors) before it makes its socket.
// runProgram calls it before the application exists.
void catchEndSignals();

// Runs `end` when the program receives one of the end signals, also one caught during an earlier
// watch and not yet acted on, for as long as `context` lives; then the signals end the program at
// once again. One at a time.
void onEndSignal(QObject *context, std::function<void()> end);

// Closes a window through its normal close path, so that it saves as on the close box, when the
// desktop session ends (Qt's commitDataRequest at logout); a window that refuses to close
// cancels the logout.
void closeOnLogout(QWidget *window);

} // namespace common

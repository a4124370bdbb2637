#pragma once

namespace phonebook {

// Whether the user's session bus answers within `timeoutMs`: its socket accepts a connection,
// authenticates it and answers Hello. An address that is not a local socket (tcp, autolaunch)
// only the bus library can reach, and counts as answering. Gives up, as not answering, as soon
// as `stopFd` (when not -1) becomes readable.
bool sessionBusAnswers(int timeoutMs, int stopFd = -1);

// The bus library waits half a minute for a session bus that accepts connections and never
// answers, holding the window's thread (Qt's accessibility bridge asks the bus when the first
// widget is made) and so the window and any end signal: such a bus is set aside before the
// application exists, and the program runs as where there is none. An end signal caught
// meanwhile stops the wait (the program is ending). Call it in main after catchEndSignals().
void setAsideDeafSessionBus(int timeoutMs);

} // namespace phonebook

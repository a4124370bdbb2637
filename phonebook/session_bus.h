#pragma once

namespace phonebook {

// Whether the user's session bus answers within `timeoutMs`: its socket accepts a connection,
// authenticates it and answers Hello. An address that is not a local socket (tcp, autolaunch)
// only the bus library can reach, and counts as answering.
bool sessionBusAnswers(int timeoutMs);

// The bus library waits half a minute for a session bus that accepts connections and never
// answers, holding the window's thread (Qt's accessibility bridge asks the bus when the first
// widget is made) and so the window: such a bus is set aside before the
// application exists, and the program runs as where there is none. Call it in main after
// catchEndSignals(), which ends the program at once on an end signal meanwhile.
void setAsideDeafSessionBus(int timeoutMs);

} // namespace phonebook

#pragma once

class QWidget;

namespace phonebook {

// Closes a window through its normal close path, so that it saves as on the close box, when the
// desktop session ends (Qt's commitDataRequest at logout) or the program receives SIGTERM or
// SIGHUP. The signals are turned into an event of the user-interface thread through a socket
// pair; the handler itself only writes one byte. Lives as long as the window; one at a time.
void closeOnSessionEnd(QWidget *window);

} // namespace phonebook

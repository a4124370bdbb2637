#include "book_lock.h"
#include "phonebook_window.h"
#include "program.h"
#include "services.h"
#include "session_end.h"

#include <QApplication>

int main(int argc, char **argv)
{
    phonebook::catchEndSignals(); // before anything is read, so that no end signal is lost
    QApplication application(argc, argv);
    common::configureApplication({"Абонентник", "abonentnik"});
    const QString folder = phonebook::dataFolder(common::programFolder());

    // Without a lock (a folder that cannot be created or written) the window still opens: its
    // saves will fail and say so.
    phonebook::BookLock lock(folder);
    if (lock.state() == phonebook::BookLock::State::Taken) {
        // An end signal closes the message below as it would close the window.
        phonebook::onEndSignal(&application, [] {
            if (QWidget *box = QApplication::activeModalWidget())
                box->close();
        });
        if (!lock.raiseHolder())
            common::messageBox(
                QStringLiteral("Телефонная книга из папки «%1» уже открыта в другом окне.").arg(folder));
        return 0;
    }
    phonebook::PhonebookWindow window(folder);
    lock.serve(&window);
    phonebook::onEndSignal(&window, [&window] { window.endSession(); });
    phonebook::closeOnLogout(&window);
    return common::runForm(window);
}

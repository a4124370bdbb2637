#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QWidget;

namespace common {
class Form;
}

namespace phonebook {

// One window per phone book folder. The lock file in the folder is held for the window's whole
// life; a lock left by a process that has died is taken over. The window that holds it listens
// on a local socket named after the folder, so that a later start on the same folder can bring
// it to the front instead of opening a second window over the same files.
class BookLock : public QObject {
    Q_OBJECT
public:
    enum class State {
        Held,      // this process owns the folder
        Taken,     // another running phone book owns it
        Unlockable // no lock can be made there (the folder cannot be created or written)
    };

    explicit BookLock(const QString &folder);
    ~BookLock() override;

    State state() const { return state_; }

    // Brings the window to the front whenever a later start on the folder asks; only while held.
    void serve(QWidget *window);

    // Asks the phone book that holds the folder to show its window; false when none answered
    // within the time.
    bool raiseHolder(int timeoutMs = 5000) const;

private:
    QString serverName_;
    std::unique_ptr<QLockFile> lock_;
    State state_ = State::Unlockable;
    QLocalServer *server_ = nullptr;
};

// The phone book of the program's data folder in its window, which holds the folder's lock for
// its life and closes on an end signal or a logout; none when the book is open in another
// window, which is raised instead (or named in a message when it does not answer).
std::unique_ptr<common::Form> openPhoneBook();

} // namespace phonebook

#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QWidget;

namespace common {
class Form;
}

namespace phonebook {

// One window per phone book folder. The lock file in the folder is held for the window's whole
// life; a lock left by a process that has died is taken over. A later start on the same folder
// brings the holder's window to the front (see BookActivation) instead of opening a second
// window over the same files.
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

private:
    std::unique_ptr<QLockFile> lock_;
    State state_ = State::Unlockable;
};

// The phone book of the program's data folder in its window, which holds the folder's lock for
// its life and closes on an end signal or a logout; none when the book is open in another
// window, which is raised instead (or named in a message when it does not answer).
std::unique_ptr<common::Form> openPhoneBook();

} // namespace phonebook

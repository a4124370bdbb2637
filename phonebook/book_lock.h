#pragma once

#include <QObject>
#include <QString>

#include <sys/types.h>

namespace phonebook {

// One window per phone book folder: the lock file in the folder locked with flock() for the
// window's whole life, so that the kernel is the judge; a lock of another user but root replaced,
// one start at a time. See docs/phonebook.md#lock; a later start hands over through BookActivation.
class BookLock : public QObject {
    Q_OBJECT
public:
    enum class State {
        Held,      // this process owns the folder
        Taken,     // another running phone book owns it
        Unlockable // no lock can be made there; problem() says why
    };

    explicit BookLock(const QString &folder);
    ~BookLock() override;

    State state() const { return state_; }
    // The user holding the lock when it is taken by someone other than this user (the holding
    // process's owner, or else the lock file's), empty otherwise.
    QString otherUser() const { return otherUser_; }
    // The process holding the lock when it is taken, as the kernel lists it; 0 when not known.
    pid_t holder() const { return holder_; }

    // What is wrong with the lock path when no lock could be made, for the user.
    QString problem() const { return problem_; }
    QString lockPath() const { return lockPath_; }

private:
    QString lock(const QString &path);
    QString replaceForeignLock(const QString &folder);

    QString lockPath_;
    int lockFd_ = -1; // open for as long as the lock is held
    State state_ = State::Unlockable;
    QString problem_;
    QString otherUser_;
    pid_t holder_ = 0;
    uid_t holderOwner_ = 0; // the owner of the holding process, or else of the lock file
};

} // namespace phonebook

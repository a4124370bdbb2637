#pragma once

#include <QObject>
#include <QString>

#include <sys/types.h>

namespace phonebook {

// One window per phone book folder. The lock file in the folder is locked with flock() for the
// window's whole life, so the kernel is the judge: the lock goes when its holder dies, whatever
// the file holds, however old it is and whichever host wrote it. A lock path that is not a
// regular file is never followed or waited on, and the file is readable by its owner only, so
// that nobody else can take its lock; a lock another user but root holds all the same (on a file
// an older version left readable by everyone) is replaced by a new one, one start at a time. A later start on
// the same folder brings the holder's window to the front (see BookActivation) instead of opening a second
// window over the same files.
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

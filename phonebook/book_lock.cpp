#include "book_lock.h"

#include "book_activation.h"
#include "pair_storage.h"
#include "phonebook_window.h"
#include "services.h"
#include "session_end.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

namespace phonebook {

BookLock::BookLock(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return;
    lock_ = std::make_unique<QLockFile>(folder + QStringLiteral("/.abonentnik.lock"));
    lock_->setStaleLockTime(0); // a live window's lock never grows stale with age
    if (lock_->tryLock(0)) {
        state_ = State::Held;
        return;
    }
    state_ = lock_->error() == QLockFile::LockFailedError ? State::Taken : State::Unlockable;
}

BookLock::~BookLock() = default;

std::unique_ptr<common::Form> openPhoneBook()
{
    const QString folder = dataFolder(common::programFolder());
    // Without a lock (a folder that cannot be created or written) the window still opens: its
    // saves will fail and say so.
    auto lock = std::make_unique<BookLock>(folder);
    if (lock->state() == BookLock::State::Taken) {
        // An end signal closes the message below as it would close the window.
        onEndSignal(qApp, [] {
            if (QWidget *box = QApplication::activeModalWidget())
                box->close();
        });
        if (!BookActivation::activateHolder(folder))
            common::messageBox(
                QStringLiteral("Телефонная книга из папки «%1» уже открыта в другом окне.").arg(folder));
        return nullptr;
    }
    auto window = std::make_unique<PhonebookWindow>(folder);
    if (lock->state() == BookLock::State::Held)
        BookActivation::serve(folder, window.get());
    lock.release()->setParent(window.get()); // held as long as the window lives
    onEndSignal(window.get(), [book = window.get()] { book->endSession(); });
    closeOnLogout(window.get());
    return window;
}

} // namespace phonebook

#include "open_book.h"

#include "book_activation.h"
#include "book_lock.h"
#include "pair_storage.h"
#include "phonebook_window.h"
#include "services.h"
#include "session_end.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace phonebook {
namespace {

// A start on a folder another window of this user holds hands over to it: true when the holder
// came to the front; false when it did not answer, or `ended` was set first.
bool handedOver(const QString &folder, const BookLock &lock, QEventLoop &waiting, const bool &ended)
{
    std::optional<bool> activated;
    QObject request; // the request goes with it
    BookActivation::activateHolder(folder, lock.holder(), &request, [&](bool answer) {
        activated = answer;
        waiting.quit();
    });
    if (!activated && !ended)
        waiting.exec();
    return activated.value_or(false);
}

} // namespace

std::unique_ptr<common::Form> openPhoneBook() { return openPhoneBookIn(dataFolder(common::programFolder())); }

std::unique_ptr<common::Form> openPhoneBookIn(const QString &folder)
{
    // A folder that others control is neither created nor locked: the window reads what is
    // there, says why it writes nothing, and keeps the edits until it closes.
    if (!untrustedFolder(folder).isEmpty()) {
        auto window = std::make_unique<PhonebookWindow>(folder);
        common::closeOnLogout(window.get());
        return window;
    }
    // Without a lock the window still opens and says why; a folder that cannot be written makes
    // its saves fail and say so.
    auto lock = std::make_unique<BookLock>(folder);
    if (lock->state() == BookLock::State::Taken) {
        // An end signal ends the wait for the holder, and closes the message below as it would
        // close the window.
        QObject asking;
        QEventLoop waiting;
        bool ended = false;
        common::onEndSignal(&asking, [&] {
            ended = true;
            waiting.quit();
            if (QWidget *box = QApplication::activeModalWidget())
                box->close();
        });
        if (lock->otherUser().isEmpty()) {
            if (handedOver(folder, *lock, waiting, ended) || ended)
                return nullptr;
            lock = std::make_unique<BookLock>(folder); // the holder may have ended meanwhile
        }
        if (lock->state() == BookLock::State::Taken) {
            if (lock->otherUser().isEmpty())
                common::messageBox(
                    QStringLiteral("Телефонная книга из папки «%1» уже открыта в другом окне.").arg(folder));
            else
                common::messageBox(
                    QStringLiteral("Телефонную книгу из папки «%1» заблокировал пользователь «%2»: "
                                   "он держит файл «%3». Пока он его не отпустит, книга не откроется.")
                        .arg(folder, lock->otherUser(), QDir::toNativeSeparators(lock->lockPath())));
            return nullptr;
        }
    }
    auto window = std::make_unique<PhonebookWindow>(folder);
    if (lock->state() == BookLock::State::Unlockable) {
        const QString text =
            QStringLiteral("Файл блокировки «%1» не годится: %2.\nПока это не исправлено, ничто не помешает "
                           "открыть эту же телефонную книгу во втором окне.")
                .arg(QDir::toNativeSeparators(lock->lockPath()), lock->problem());
        QTimer::singleShot(0, window.get(), [text] { common::messageBox(text); });
    }
    if (lock->state() == BookLock::State::Held)
        BookActivation::serve(folder, window.get());
    lock.release()->setParent(window.get()); // held as long as the window lives
    common::closeOnLogout(window.get());
    return window;
}

} // namespace phonebook

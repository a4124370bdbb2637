#include "book_lock.h"

#include "pair_storage.h"
#include "phonebook_window.h"
#include "services.h"
#include "session_end.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>

#include <unistd.h>

namespace phonebook {
namespace {

constexpr QByteArrayView raiseRequest = "raise\n";

// A socket in the user's private runtime folder, named after the folder's canonical path, so
// that two names of one folder meet and two folders never do.
QString serverNameFor(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QByteArray key = QFile::encodeName(canonical.isEmpty() ? QDir::cleanPath(folder) : canonical);
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    // Read directly: Qt's own lookup warns on standard error where the variable is unset.
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo(runtime).isDir())
        runtime = QDir::tempPath();
    return runtime + QStringLiteral("/abonentnik-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

} // namespace

BookLock::BookLock(const QString &folder) : serverName_(serverNameFor(folder))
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

void BookLock::serve(QWidget *window)
{
    if (state_ != State::Held || server_)
        return;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a holder that died is ours to replace: we hold the lock now.
    QLocalServer::removeServer(serverName_);
    if (!server_->listen(serverName_))
        return;
    connect(server_, &QLocalServer::newConnection, window, [this, window] {
        while (QLocalSocket *client = server_->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, window, [client, window] {
                if (!client->readAll().contains('\n'))
                    return;
                window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
                window->show();
                window->raise();
                window->activateWindow();
                client->write("ok\n");
                client->flush();
            });
        }
    });
}

bool BookLock::raiseHolder(int timeoutMs) const
{
    // The holder may have started a moment ago and not listen yet: try again until the time is up.
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(serverName_);
        if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
            socket.write(raiseRequest.data(), raiseRequest.size());
            socket.flush();
            while (socket.bytesAvailable() < 3
                   && socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                ;
            return socket.readAll().startsWith("ok");
        }
        QThread::msleep(100);
    }
    return false;
}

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
        if (!lock->raiseHolder())
            common::messageBox(
                QStringLiteral("Телефонная книга из папки «%1» уже открыта в другом окне.").arg(folder));
        return nullptr;
    }
    auto window = std::make_unique<PhonebookWindow>(folder);
    lock->serve(window.get());
    lock.release()->setParent(window.get()); // held as long as the window lives
    onEndSignal(window.get(), [book = window.get()] { book->endSession(); });
    closeOnLogout(window.get());
    return window;
}

} // namespace phonebook

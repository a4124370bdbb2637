#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

#include <sys/types.h>

class QWidget;

namespace phonebook {

// A second start handed over to the window that holds the folder, the desktop's way
// (docs/phonebook.md#lock): that window owns a name on the user's session bus, made from the
// folder, and answers the freedesktop application interface there; a later start calls Activate
// with its launch's startup id (X11) or activation token (Wayland), so that the running window
// comes to the front with the launcher's permission. The session bus is the user's own: no other
// user can own the name or answer. Nothing here
// waits for the bus's answers (a bus that never answers is set aside at start, see
// setAsideDeafSessionBus), so that neither the window nor the program's end waits for it.
class BookActivation : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    // How long a bus that does not answer is waited for.
    static constexpr int answerTimeoutMs = 2000;

    // Answers activations of `window` for the book in `folder`, while the bus is there; the
    // object lives as long as the window.
    static void serve(const QString &folder, QWidget *window);

    // Notes this launch's startup id and activation token, which the toolkit takes out of the
    // environment when the application starts: main calls it first.
    static void noteLaunch();

    // Asks the window that holds the folder to come to the front, passing on this launch's
    // startup id or activation token, and calls `done` with whether it did: false when no
    // session bus answers, nobody answered within the time, or the answer came from a process
    // other than `holder`, the one holding the folder's lock, or `holder` is 0 (not known), so
    // that no answer can be trusted. Calls nothing when `context` is gone first.
    static void activateHolder(const QString &folder, pid_t holder, QObject *context,
                               std::function<void(bool activated)> done, int timeoutMs = 5000);

public slots:
    void Activate(const QVariantMap &platformData);
    void Open(const QStringList &uris, const QVariantMap &platformData);
    void ActivateAction(const QString &actionName, const QVariantList &parameter,
                        const QVariantMap &platformData);

private:
    explicit BookActivation(QWidget *window);
    static QVariantMap &launchPlatformData();

    QWidget *window_;
};

} // namespace phonebook

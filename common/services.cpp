/*
 * Routes message boxes, questions, program end, announcements, the clock and randomness through
 * one table of replaceable functions. The free functions at the end look the table up on every
 * call, so an entry replaced at run time takes effect from the next call. The defaults show Qt
 * message boxes, which need a running QApplication. Date texts are built here from the locale's
 * short formats and do not pass through the table.
 */
#include "services.h"

#include "announcement.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>

namespace common {
namespace {

QWidget *dialogParent()
{
    QWidget *window = QApplication::activeWindow();
    return window && window->isVisible() ? window : nullptr;
}

void showMessageBox(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok,
                    dialogParent());
    box.exec();
}

bool askWithMessageBox(const QString &text)
{
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Yes | QMessageBox::No, dialogParent());
    // Enter pressed without choosing a button answers No.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

int chooseWithMessageBox(const QString &text, const QStringList &choices)
{
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::NoButton, dialogParent());
    QList<QAbstractButton *> buttons;
    for (const QString &choice : choices)
        buttons.append(box.addButton(choice, QMessageBox::AcceptRole));
    if (!buttons.isEmpty()) {
        box.setDefaultButton(static_cast<QPushButton *>(buttons.last()));
        // All buttons share AcceptRole, so with several of them Qt finds no escape button by
        // itself and would ignore Escape.
        box.setEscapeButton(buttons.last());
    }
    box.exec();
    const int chosen = int(buttons.indexOf(box.clickedButton()));
    // Buttons were appended in the order of the choices, so the index serves for both. With no
    // choices, Qt supplies its own OK button, which is not in the list, and the result is 0 - 1 =
    // -1.
    return chosen < 0 ? int(choices.size()) - 1 : chosen;
}

float systemRandom()
{
    // 24 random bits make every float in [0, 1) on a grid of 2^-24, never 1 itself.
    constexpr quint32 steps = 1u << 24;
    return float(QRandomGenerator::global()->bounded(steps)) / float(steps);
}

// Makes a time format show seconds, after the minutes.
QString withSeconds(QString format)
{
    // "HH:mm" becomes "HH:mm:ss" and "h:mm AP" becomes "h:mm:ss AP"; a format without "mm" stays
    // as it is.
    if (!format.contains(u's'))
        format.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    return format;
}

// Makes a date format show the year with four digits.
QString withFullYear(QString format)
{
    // "dd.MM.yy" becomes "dd.MM.yyyy". Without this test, "yyyy" would match twice and grow to
    // eight letters.
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return format;
}

} // namespace

Services &services()
{
    static Services instance{
        .showMessage = showMessageBox,
        .askYesNo = askWithMessageBox,
        .askChoice = chooseWithMessageBox,
        .endProgram = [] { QCoreApplication::exit(0); },
        .announce = tellScreenReader,
        .now = [] { return QDateTime::currentDateTime(); },
        .random = systemRandom,
    };
    return instance;
}

void messageBox(const QString &text) { services().showMessage(text); }

bool askYesNo(const QString &text) { return services().askYesNo(text); }

int askChoice(const QString &text, const QStringList &choices) { return services().askChoice(text, choices); }

void endProgram() { services().endProgram(); }

QDateTime currentDateTime() { return services().now(); }

QString dateTimeText(const QDateTime &moment)
{
    // The default locale is read on each call, so a later QLocale::setDefault is followed.
    const QLocale locale;
    return locale.toString(moment.date(), withFullYear(locale.dateFormat(QLocale::ShortFormat))) + u' '
           + locale.toString(moment.time(), withSeconds(locale.timeFormat(QLocale::ShortFormat)));
}

float uniformRandom() { return services().random(); }

QString programFolder() { return QCoreApplication::applicationDirPath(); }

} // namespace common

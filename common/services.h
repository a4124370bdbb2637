#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace common {

// The outside world as the windows see it. Each entry has a working default; tests replace
// entries to record messages, pin the clock or feed the random source, and restore them after.
struct Services {
    std::function<void(const QString &text)> showMessage; // modal box, one OK button
    std::function<bool(const QString &text)> askYesNo;    // modal box, Yes and No
    // modal box with one button per choice; the index of the one pressed, the last on Escape
    std::function<int(const QString &text, const QStringList &choices)> askChoice;
    std::function<void()> endProgram;                     // leaves the event loop at once
    std::function<void(const QString &message)> announce; // spoken by the screen reader at once
    std::function<QDateTime()> now;
    std::function<float()> random; // uniform in [0, 1)
};

Services &services();

// Modal message box with the text, one OK button and no icon, titled with the program's name.
void messageBox(const QString &text);

// Modal question with Yes and No, titled with the program's name; true for Yes.
bool askYesNo(const QString &text);

// Modal question with one button per choice, titled with the program's name; the index of the
// choice taken. The last choice is the default and the answer to Escape, so it should be the one
// that changes nothing.
int askChoice(const QString &text, const QStringList &choices);

// Ends the program at once: no Unload, no Terminate.
void endProgram();

QDateTime currentDateTime();

// The locale's short date with a four-digit year, then the time with seconds.
QString dateTimeText(const QDateTime &moment);

// A single from 0 up to but not including 1, from a source the system seeds.
float uniformRandom();

// The folder of the running executable, without a trailing separator.
QString programFolder();

} // namespace common

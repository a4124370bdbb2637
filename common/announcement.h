#pragma once

#include <QString>

#include <initializer_list>

class QWidget;

namespace common {

// Has a screen reader speak a result the moment a handler shows it, while the focus stays where
// the user is. Each control is spoken as it reads, its name and then its value ("Градусы
// Фаренгейта 98.6"); hidden ones are left out, and so is one that shows what the screen reader
// already says of the focused control's change (the row a list moved to, a scroll bar's value).
// Everything one event announces is spoken together, once, after its handler.
void announce(std::initializer_list<const QWidget *> controls);
void announce(const QString &message);

// What a screen reader says of a control that shows something: its name, then its value.
QString spokenText(const QWidget *control);

// Sends a message to the screen reader as it stands, about the focused control; announce gathers
// an event's messages and hands them to services().announce, whose default this is.
void tellScreenReader(const QString &message);

} // namespace common

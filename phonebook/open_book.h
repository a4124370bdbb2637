#pragma once

#include <QString>

#include <memory>

namespace common {
class Form;
}

namespace phonebook {

// The phone book of the program's data folder in its window, which holds the folder's lock for
// its life and closes on an end signal or a logout; none when the book is open in another
// window, which is raised instead (or named in a message when it does not answer), or locked by
// another user, who is named.
std::unique_ptr<common::Form> openPhoneBook();
// The same start on the book in `folder`.
std::unique_ptr<common::Form> openPhoneBookIn(const QString &folder);

} // namespace phonebook

#pragma once

#include "program_info.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace common {

// The usage line, description and options that --help prints, in Russian.
QString helpText(const ProgramInfo &program);

// Gives each of the standard descriptors 0, 1 and 2 that is closed /dev/null, opened the other way
// round (for writing on 0, for reading on 1 and 2), as the C library does for set-user-ID
// programs: using it fails with EBADF as a closed descriptor does, so --help with stdout closed is
// still an error, while no socket, lock or file the program opens later takes its number and
// gets what is written to the terminal. The first call of every start.
void holdStandardDescriptors();

// The program's arguments as text, read in the character set of the user's locale.
QStringList commandLineArguments(int argc, char **argv);

// Answers a program's command line before the application exists, so that no answer needs a
// display: --help and --version print to stdout and give 0; an unknown option, or a value given
// to one that takes none, prints an error to stderr and gives 1, as does output that cannot be written (a
// full disk). All of it is written in the character set of the user's locale. Qt's own options (-style NAME,
// -platform NAME, -reverse ...) are passed over for QApplication to take; short options combine
// (-hv). Nothing is returned when the program is to open its window.
std::optional<int> answerCommandLine(const ProgramInfo &program, const QStringList &arguments);

// While it lives (around the creation of the application), a platform plugin that cannot open
// its display ends the program with one Russian line naming the cause ("нет графического экрана:
// переменная DISPLAY не задана.") and exit code 1, where Qt would abort with an English message
// and a core dump. Qt's other messages meanwhile are held and passed on when it ends.
class DisplayCheck {
public:
    DisplayCheck(const ProgramInfo &program, const QStringList &arguments);
    ~DisplayCheck();
    DisplayCheck(const DisplayCheck &) = delete;
    DisplayCheck &operator=(const DisplayCheck &) = delete;
};

} // namespace common

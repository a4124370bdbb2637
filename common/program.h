#pragma once

#include "program_info.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QApplication;

namespace common {

class Form;

// The style to set on a created application, given its arguments, QT_STYLE_OVERRIDE and the
// style Qt took by itself from the platform theme (empty for none): none when the arguments
// (-style NAME, -style=NAME) or the variable choose one, which Qt has applied; else the
// theme's, else Fusion.
std::optional<QString> styleToSet(const QStringList &arguments, const QString &styleOverride,
                                  const QString &desktopStyle);

// Gives a created application the style styleToSet decides, with the suite's late-loaded icons.
void setDefaultStyle(const QStringList &arguments);

// Sets up a created application as every program of the suite wants it: its name, its desktop
// entry, Qt's own texts in the user's language, and the Alt and Meta presses that the
// accessibility bridge posts again dropped. (runProgram gives it its icon.)
void configureApplication(const ProgramInfo &program);

// The whole life of a program: the command line, the application, its one form, the event
// loop. makeForm gives no form when the program has nothing to open (a phone book already open
// in another window); the program then ends at once with exit code 0.
int runProgram(int argc, char **argv, const ProgramInfo &program,
               const std::function<std::unique_ptr<Form>()> &makeForm);

} // namespace common

#pragma once

#include "program_info.h"

#include <QStringList>

#include <functional>
#include <memory>

class QApplication;

namespace common {

class Form;

// Makes Fusion the application's style, unless the arguments (-style NAME, -style=NAME) or
// QT_STYLE_OVERRIDE choose one, which Qt then applies. Called before the application is created,
// as Qt advises for a style.
void setDefaultStyle(const QStringList &arguments);

// Sets up a created application as every program of the suite wants it: its name, its own
// icon, and Qt's own texts in the user's language.
void configureApplication(const ProgramInfo &program);

// The whole life of a program: the command line, the application, its one form, the event
// loop. makeForm gives no form when the program has nothing to open (a phone book already open
// in another window); the program then ends at once with exit code 0.
int runProgram(int argc, char **argv, const ProgramInfo &program,
               const std::function<std::unique_ptr<Form>()> &makeForm);

} // namespace common

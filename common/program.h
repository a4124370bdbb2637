#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QApplication;

namespace common {

class Form;

// Who a program is: its own name (window titles of its messages) and the base name of its
// desktop entry.
struct ProgramInfo {
    QString name;
    QString desktopId;
};

// The style named by -style NAME or -style=NAME among a program's arguments, empty if none.
QString styleFromArguments(const QStringList &arguments);

// The style a program of the suite uses: the one the user chose on the command line or else in
// the environment (QT_STYLE_OVERRIDE), when Qt has it; Fusion when the user chose none.
QString suiteStyleName(const QString &commandLine, const QString &environment, const QStringList &available);

// Sets up a created application as every program of the suite wants it: its name, the suite's
// icon and style, and Qt's own texts in the user's language.
void configureApplication(const ProgramInfo &program);

// The whole life of a program: the application, its one form, the event loop.
int runProgram(int argc, char **argv, const ProgramInfo &program,
               const std::function<std::unique_ptr<Form>()> &makeForm);

} // namespace common

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace common {

struct ProgramInfo;

// The usage line, description and options that --help prints, in Russian.
QString helpText(const ProgramInfo &program);

enum class UnknownOptions { AreIgnored, AreErrors };

// Answers a program's command line: --help and --version print to stdout and give 0; with
// AreErrors, an unknown option prints Qt's error to stderr and gives 1. Nothing is returned when
// the program is to open its window. runProgram asks twice: before the application exists, so
// that --help and --version need no display, ignoring options it does not know yet (Qt's own:
// -style, -platform …); then once QApplication has taken Qt's options out, when any left over
// is an error.
std::optional<int> answerCommandLine(const ProgramInfo &program, const QStringList &arguments,
                                     UnknownOptions unknownOptions);

} // namespace common

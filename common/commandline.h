#pragma once

#include <QString>

#include <optional>

namespace common {

struct ProgramInfo;

// The usage line, description and options that --help prints, in Russian.
QString helpText(const ProgramInfo &program);

// Answers the command line of a created application. Qt's own options (-style, -platform,
// -display …) are gone from it by then: QApplication takes them out of argv. --help and
// --version print to stdout and give 0, an unknown option prints Qt's error to stderr and gives
// 1; nothing is returned when the program is to open its window.
std::optional<int> answerCommandLine(const ProgramInfo &program);

} // namespace common

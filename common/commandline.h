#pragma once

#include "program_info.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace common {

// The usage line, description and options that --help prints, in Russian.
QString helpText(const ProgramInfo &program);

// Answers a program's command line before the application exists, so that no answer needs a
// display: --help and --version print to stdout and give 0; an unknown option, or a value given
// to one that takes none, prints an error to stderr and gives 1. Qt's own options (-style NAME,
// -platform NAME, -reverse ...) are passed over for QApplication to take; short options combine
// (-hv). Nothing is returned when the program is to open its window.
std::optional<int> answerCommandLine(const ProgramInfo &program, const QStringList &arguments);

} // namespace common

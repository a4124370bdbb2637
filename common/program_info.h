#pragma once

#include <QString>

namespace common {

// Who a program is: its own name (window titles of its messages), the base name of its desktop
// entry and icon, its ASCII id (the name of its stored settings), and what its --help and
// --version print (see commandline.h).
struct ProgramInfo {
    QString name;
    QString desktopId;
    QString id{};
    QString summary{};
    QString description{};
    QString version{};
};

} // namespace common

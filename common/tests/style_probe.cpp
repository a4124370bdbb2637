// Prints the name of the style an application of the suite ends up with, for the style tests:
// the default is set before the application exists, as runProgram does.
#include "program.h"

#include <QApplication>
#include <QProxyStyle>

#include <cstdio>

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    common::setDefaultStyle(arguments);
    QApplication application(argc, argv);
    const auto *proxy = qobject_cast<const QProxyStyle *>(QApplication::style());
    std::puts(qPrintable((proxy ? proxy->baseStyle() : QApplication::style())->name()));
}

// Prints the name of the style an application of the suite ends up with, for the style tests:
// the default is set once the application exists, as runProgram does. Proxies are looked
// through down to the style that draws.
#include "program.h"

#include <QApplication>
#include <QProxyStyle>

#include <cstdio>

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QApplication application(argc, argv);
    common::setDefaultStyle(arguments);
    const QStyle *style = QApplication::style();
    while (const auto *proxy = qobject_cast<const QProxyStyle *>(style))
        style = proxy->baseStyle();
    std::puts(qPrintable(style->name()));
}

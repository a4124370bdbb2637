#include "commandline.h"

#include "program_info.h"

#include <QCommandLineOption>

#include <cstdio>
#include <optional>

namespace common {
namespace {

using namespace Qt::StringLiterals;

const QCommandLineOption &helpOption()
{
    static const QCommandLineOption option({QStringLiteral("h"), QStringLiteral("help")},
                                           QStringLiteral("показать эту справку и выйти"));
    return option;
}

const QCommandLineOption &versionOption()
{
    static const QCommandLineOption option({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("показать версию и выйти"));
    return option;
}

// "-h, --help" for the option list.
QString spelling(const QCommandLineOption &option)
{
    QStringList names;
    for (const QString &name : option.names())
        names << (name.size() == 1 ? u'-' + name : QStringLiteral("--") + name);
    return names.join(QStringLiteral(", "));
}

// Whether an argument is one of the options QGuiApplication and QApplication take out of the
// command line (with one dash or two), and whether it takes the next argument as its value;
// nothing for any other argument.
std::optional<bool> qtOptionTakesValue(QStringView argument)
{
    static const QStringList withValue = {u"platform"_s,
                                          u"platformpluginpath"_s,
                                          u"platformtheme"_s,
                                          u"plugin"_s,
                                          u"qwindowgeometry"_s,
                                          u"qwindowicon"_s,
                                          u"qwindowtitle"_s,
                                          u"session"_s,
                                          u"display"_s,
                                          u"geometry"_s,
                                          u"name"_s,
                                          u"title"_s,
                                          u"visual"_s,
                                          u"style"_s,
                                          u"stylesheet"_s,
                                          u"qmljsdebugger"_s};
    static const QStringList withoutValue = {u"reverse"_s, u"sync"_s,        u"nograb"_s,
                                             u"dograb"_s,  u"widgetcount"_s, u"testability"_s};
    QStringView name = argument.mid(argument.startsWith(u"--") ? 2 : 1);
    if (const qsizetype equals = name.indexOf(u'='); equals >= 0) {
        if (withValue.contains(name.left(equals)))
            return false; // -style=Windows: the value is in the argument
        return std::nullopt;
    }
    if (withValue.contains(name))
        return true;
    if (withoutValue.contains(name))
        return false;
    return std::nullopt;
}

QString unknown(const QString &argument)
{
    return QStringLiteral("Неизвестный параметр «%1».").arg(argument);
}

void print(std::FILE *stream, const QString &text) { std::fputs(text.toUtf8().constData(), stream); }

} // namespace

QString helpText(const ProgramInfo &program)
{
    QString text = QStringLiteral("Использование: %1 [параметры]\n%2.\n\n%3\n\nПараметры:\n")
                       .arg(program.name, program.summary, program.description);
    for (const QCommandLineOption *option : {&helpOption(), &versionOption()})
        text += QStringLiteral("  %1  %2\n").arg(spelling(*option), -14).arg(option->description());
    text += QStringLiteral("Кроме того, действуют общие параметры Qt,\n"
                           "например -style ИМЯ, -platform ИМЯ, -display ЭКРАН.\n");
    return text;
}

std::optional<int> answerCommandLine(const ProgramInfo &program, const QStringList &arguments)
{
    bool help = false;
    bool version = false;
    QString error;
    const auto fail = [&error](const QString &text) {
        if (error.isEmpty())
            error = text;
    };
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--")
            break; // what follows is no option
        if (!argument.startsWith(u'-') || argument == u"-")
            continue; // the programs take no file names; a word alone changes nothing
        if (const std::optional<bool> takesValue = qtOptionTakesValue(argument)) {
            i += *takesValue ? 1 : 0;
            continue;
        }
        if (argument.startsWith(u"--")) {
            const QString name = argument.mid(2).section(u'=', 0, 0);
            if (name != u"help" && name != u"version")
                fail(unknown(argument));
            else if (argument.contains(u'='))
                fail(QStringLiteral("Параметр «--%1» не принимает значения.").arg(name));
            else if (name == u"help")
                help = true;
            else
                version = true;
            continue;
        }
        // Single letters, which combine: -hv is -h -v.
        for (const QChar letter : QStringView(argument).mid(1)) {
            if (letter == u'h')
                help = true;
            else if (letter == u'v')
                version = true;
            else
                fail(unknown(argument));
        }
    }
    if (!error.isEmpty()) {
        print(stderr, QStringLiteral("%1: %2\nСправка: %1 --help\n").arg(program.name, error));
        return 1;
    }
    if (help) {
        print(stdout, helpText(program));
        return 0;
    }
    if (version) {
        print(stdout, QStringLiteral("%1 %2\n").arg(program.name, program.version));
        return 0;
    }
    return std::nullopt;
}

} // namespace common

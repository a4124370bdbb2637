#include "commandline.h"

#include "program.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace common {
namespace {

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

std::optional<int> answerCommandLine(const ProgramInfo &program, const QStringList &arguments,
                                     UnknownOptions unknownOptions)
{
    QCommandLineParser parser;
    // Single-dash words are options by name, as Qt's own (-style, -platform) are.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(helpOption());
    parser.addOption(versionOption());
    // The parser goes on past an unknown option, so --help is seen whatever else is given.
    const bool parsed = parser.parse(arguments);
    if (parser.isSet(helpOption())) {
        print(stdout, helpText(program));
        return 0;
    }
    if (parser.isSet(versionOption())) {
        print(stdout, QStringLiteral("%1 %2\n").arg(program.name, program.version));
        return 0;
    }
    if (!parsed && unknownOptions == UnknownOptions::AreErrors) {
        print(stderr, QStringLiteral("%1: %2\nСправка: %1 --help\n").arg(program.name, parser.errorText()));
        return 1;
    }
    return std::nullopt;
}

} // namespace common

#include "commandline.h"

#include "program_info.h"

#include <QCommandLineOption>
#include <QRegularExpression>
#include <QVector>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <optional>
#include <string_view>
#include <unistd.h>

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

// The length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
std::size_t sequenceLength(unsigned char lead)
{
    if (lead >= 0xf0)
        return 4;
    if (lead >= 0xe0)
        return 3;
    return lead >= 0xc0 ? 2 : 1;
}

// The character set of the user's locale when it is neither UTF-8 nor the C locale's ASCII, else
// nothing. Qt reads and writes UTF-8 whatever the locale says, so a single-byte locale
// (ru_RU.CP1251, ru_RU.KOI8-R) needs its bytes converted; the C locale's ASCII says nothing of the
// terminal, and turning every Russian letter into "?" would help nobody, so it keeps UTF-8 as Qt
// does.
const char *singleByteCodeset()
{
    // Every category as the user's environment sets it, as QCoreApplication sets them later: the
    // character set (LC_CTYPE), and the language of the C library's reasons (LC_MESSAGES).
    std::setlocale(LC_ALL, "");
    const char *codeset = nl_langinfo(CODESET);
    const std::string_view name(codeset);
    return name == "UTF-8" || name == "ANSI_X3.4-1968" ? nullptr : codeset;
}

// Bytes of one character set in another, through iconv; what the target lacks becomes "?".
QByteArray recode(QByteArray bytes, const char *from, const char *to)
{
    const iconv_t converter = iconv_open(to, from);
    if (converter == iconv_t(-1)) // NOLINT(performance-no-int-to-ptr): iconv's own failure value
        return bytes;
    const bool fromUtf8 = std::string_view(from) == "UTF-8";
    QByteArray converted;
    char *in = bytes.data();
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char buffer[256];
        char *out = buffer;
        std::size_t outLeft = sizeof buffer;
        const bool stopped = iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1);
        converted.append(buffer, out - buffer);
        if (stopped && (errno == EILSEQ || errno == EINVAL)) {
            converted.append('?');
            const std::size_t skipped =
                std::min(fromUtf8 ? sequenceLength(static_cast<unsigned char>(*in)) : 1, inLeft);
            in += skipped;
            inLeft -= skipped;
        } else if (stopped && errno != E2BIG) {
            break;
        }
    }
    iconv_close(converter);
    return converted;
}

// Text of the C library (argv, a reason from strerror) in the locale's character set.
QString fromLocale(const QByteArray &bytes)
{
    const char *codeset = singleByteCodeset();
    return QString::fromUtf8(codeset ? recode(bytes, codeset, "UTF-8") : bytes);
}

// Writes the text in the locale's character set and gives whether it reached its file: a full
// disk or a closed pipe is told on stderr, so that a script sees exit code 1.
bool print(std::FILE *stream, const QString &text, const ProgramInfo &program)
{
    const char *codeset = singleByteCodeset();
    const auto bytes = [codeset](const QString &text) {
        return codeset ? recode(text.toUtf8(), "UTF-8", codeset) : text.toUtf8();
    };
    const QByteArray output = bytes(text);
    if (std::fwrite(output.constData(), 1, output.size(), stream) == std::size_t(output.size())
        && std::fflush(stream) == 0)
        return true;
    const QString reason = fromLocale(std::strerror(errno));
    const QByteArray message =
        bytes(QStringLiteral("%1: не удалось вывести текст: %2\n").arg(program.name, reason));
    std::fwrite(message.constData(), 1, message.size(), stderr);
    return false;
}

// What the display check holds while the application is being created.
struct HeldMessage {
    QtMsgType type;
    const char *file; // the context's texts are Qt's literals and category names, which stay
    int line;
    const char *function;
    const char *category;
    QString text;
};
struct DisplayCheckState {
    const ProgramInfo *program = nullptr;
    QString display; // -display's value, else $DISPLAY
    QtMessageHandler previous = nullptr;
    QVector<HeldMessage> held;
};
DisplayCheckState displayCheck;

// Why no display could be opened, from the platform plugin Qt names in its messages.
QString displayFailure()
{
    static const QRegularExpression pluginName(QStringLiteral("platform plugin \"([^\"]+)\""));
    QString plugin;
    bool installed = true;
    for (const HeldMessage &message : displayCheck.held) {
        if (const QRegularExpressionMatch match = pluginName.match(message.text); match.hasMatch()) {
            plugin = match.captured(1);
            installed = !message.text.contains(u"Could not find");
        }
    }
    if (!installed)
        return QStringLiteral("платформа Qt «%1» не установлена").arg(plugin);
    if (plugin == u"xcb")
        return displayCheck.display.isEmpty()
                   ? QStringLiteral("переменная DISPLAY не задана")
                   : QStringLiteral("не удалось подключиться к X-серверу «%1»").arg(displayCheck.display);
    if (plugin.startsWith(u"wayland")) {
        const QString socket = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
        return QStringLiteral("не удалось подключиться к Wayland-композитору «%1»").arg(socket);
    }
    return QStringLiteral("не удалось запустить платформу Qt «%1»").arg(plugin);
}

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg && text.contains(u"platform plugin")) {
        print(stderr,
              QStringLiteral("%1: нет графического экрана: %2.\n")
                  .arg(displayCheck.program->name, displayFailure()),
              *displayCheck.program);
        _exit(1); // nothing is open yet that would need closing
    }
    if (type == QtFatalMsg) {
        displayCheck.previous ? displayCheck.previous(type, context, text)
                              : qt_message_output(type, context, text);
        return;
    }
    displayCheck.held.append({type, context.file, context.line, context.function, context.category, text});
}

} // namespace

DisplayCheck::DisplayCheck(const ProgramInfo &program, const QStringList &arguments)
{
    displayCheck.program = &program;
    const qsizetype option = std::max(arguments.indexOf(u"-display"_s), arguments.indexOf(u"--display"_s));
    displayCheck.display = option > 0 && option + 1 < arguments.size() ? arguments.at(option + 1)
                                                                       : qEnvironmentVariable("DISPLAY");
    displayCheck.previous = qInstallMessageHandler(holdMessage);
}

DisplayCheck::~DisplayCheck()
{
    qInstallMessageHandler(displayCheck.previous);
    for (const HeldMessage &message : std::exchange(displayCheck.held, {}))
        qt_message_output(message.type,
                          QMessageLogContext(message.file, message.line, message.function, message.category),
                          message.text);
}

QString helpText(const ProgramInfo &program)
{
    // The usage line names the command as it is installed, the id, which the build folder has too.
    QString text = QStringLiteral("Использование: %1 [параметры]\n%2.\n\n%3\n\nПараметры:\n")
                       .arg(program.id, program.summary, program.description);
    for (const QCommandLineOption *option : {&helpOption(), &versionOption()})
        text += QStringLiteral("  %1  %2\n").arg(spelling(*option), -14).arg(option->description());
    text += QStringLiteral("Кроме того, действуют общие параметры Qt,\n"
                           "например -style ИМЯ, -platform ИМЯ, -display ЭКРАН.\n");
    return text;
}

void holdStandardDescriptors()
{
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open takes the lowest free number, this one, since those below it are open by now.
        ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
    }
}

QStringList commandLineArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(fromLocale(argv[i]));
    return arguments;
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
        print(stderr, QStringLiteral("%1: %2\nСправка: %1 --help\n").arg(program.name, error), program);
        return 1;
    }
    if (help)
        return print(stdout, helpText(program), program) ? 0 : 1;
    if (version)
        return print(stdout, QStringLiteral("%1 %2\n").arg(program.name, program.version), program) ? 0 : 1;
    return std::nullopt;
}

} // namespace common

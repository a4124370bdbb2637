#include "program.h"

#include "form.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QIconEngine>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTranslator>

namespace common {
namespace {

// The suite's icon in every size the program carries. The PNGs are read as PNG outright, so that
// Qt does not load its image and icon plugins to find out what they are.
QIcon suiteIcon()
{
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/common/icon"), {QStringLiteral("*.png")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (sizes.hasNext())
        icon.addPixmap(QPixmap::fromImage(QImage(sizes.next(), "PNG")));
    return icon;
}

// An icon the style draws only when it is shown: the menu bar asks for its extension button's
// icon when it is built, and loading it then would bring in Qt's image and icon plugins at
// start-up, although the button shows only when the menu bar is too narrow for its menus.
class LateStyleIcon : public QIconEngine {
public:
    LateStyleIcon(const QStyle *style, QStyle::StandardPixmap which) : style_(style), which_(which) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QIconEngine *clone() const override { return new LateStyleIcon(style_, which_); }

private:
    const QIcon &icon()
    {
        if (!loaded_) {
            loaded_ = true;
            icon_ = style_->standardIcon(which_);
        }
        return icon_;
    }

    const QStyle *style_;
    QStyle::StandardPixmap which_;
    bool loaded_ = false;
    QIcon icon_;
};

// The chosen style, with the menu bar's extension icon loaded when it is first drawn.
class SuiteStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override
    {
        if (which == SP_ToolBarHorizontalExtensionButton && !option)
            return QIcon(new LateStyleIcon(baseStyle(), which));
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

// The name of the style the user asked for with -style on the command line, as Qt reads it,
// from the command line as the program was started (Qt removes the option from argv).
QString commandLineStyle()
{
    QFile file(QStringLiteral("/proc/self/cmdline"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments;
    for (const QByteArray &argument : file.readAll().split('\0'))
        arguments.append(QString::fromLocal8Bit(argument));
    return styleFromArguments(arguments);
}

} // namespace

QString styleFromArguments(const QStringList &arguments)
{
    QString chosen;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QStringView argument = arguments.at(i);
        if (argument.startsWith(u"--"))
            argument = argument.mid(1); // Qt takes its options with one dash or two
        if (argument == u"-style" && i + 1 < arguments.size())
            chosen = arguments.at(++i);
        else if (argument.startsWith(u"-style="))
            chosen = argument.mid(7).toString();
    }
    return chosen;
}

QString suiteStyleName(const QString &commandLine, const QString &environment, const QStringList &available)
{
    // Qt takes the command line first, then QT_STYLE_OVERRIDE, and ignores a name it lacks.
    for (const QString &chosen : {commandLine, environment}) {
        if (chosen.isEmpty())
            continue;
        for (const QString &style : available) {
            if (style.compare(chosen, Qt::CaseInsensitive) == 0)
                return style;
        }
    }
    return QStringLiteral("Fusion");
}

void configureApplication(const ProgramInfo &program)
{
    // The name titles message boxes; a display name is not set, since Qt would append it to
    // every window title.
    QApplication::setApplicationName(program.name);
    QGuiApplication::setDesktopFileName(program.desktopId);
    // Fusion unless the user chose a style, with -style or QT_STYLE_OVERRIDE.
    const QString style =
        suiteStyleName(commandLineStyle(), qEnvironmentVariable("QT_STYLE_OVERRIDE"), QStyleFactory::keys());
    QApplication::setStyle(new SuiteStyle(QStyleFactory::create(style)));
    QApplication::setWindowIcon(suiteIcon());

    auto *translator = new QTranslator(qApp);
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

int runProgram(int argc, char **argv, const ProgramInfo &program,
               const std::function<std::unique_ptr<Form>()> &makeForm)
{
    QApplication application(argc, argv);
    configureApplication(program);
    const std::unique_ptr<Form> form = makeForm();
    return runForm(*form);
}

} // namespace common

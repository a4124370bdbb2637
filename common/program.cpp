#include "program.h"

#include "commandline.h"
#include "form.h"
#include "session_end.h"
#include "window_place.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QIcon>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QSettings>
#include <QStyleFactory>
#include <QTimer>
#include <QTranslator>

#include <algorithm>

namespace common {
namespace {

// The program's icon, in the sizes built into the program (see add_program): the pictures the suite
// installs into the hicolor theme, so that Qt's theme lookup, which parses the theme's index on
// every start, is not needed. Each PNG is read as PNG outright: format detection would load every
// image-format plugin. The folder is listed without a name filter, which would load a regular
// expression engine.
QIcon programIcon()
{
    QIcon icon;
    const QDir pictures(QStringLiteral(":/program-icon"));
    for (const QString &name : pictures.entryList(QDir::Files)) {
        QImageReader reader(pictures.filePath(name), "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

// Gives the application its icon once the window has painted, in the next pass of the event loop,
// after the frame has gone to the display: nothing shows the icon before the window itself, so
// reading the pictures need not delay it.
class IconAfterFirstPaint : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                QApplication::setWindowIcon(programIcon());
                deleteLater();
            });
        }
        return false;
    }
};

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

// With a screen reader listening to keys, Qt's accessibility bridge holds each key back until
// the screen reader has seen it, then posts a copy of it again to the window (no longer
// spontaneous), while the menu bar has already acted on the original. An Alt pressed a second
// time that way turns the menu bar's keyboard mode straight off again, and the focus falls back
// from the menu bar: such repeated presses and releases of Alt or Meta alone are dropped.
class RepostedAltMetaFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || event->spontaneous()
            || !receiver->isWindowType())
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        return key == Qt::Key_Alt || key == Qt::Key_Meta;
    }
};

} // namespace

std::optional<QString> styleToSet(const QStringList &arguments, const QString &styleOverride,
                                  const QString &desktopStyle)
{
    const bool chosen = !styleOverride.isEmpty() || std::ranges::any_of(arguments, [](QStringView argument) {
        if (argument.startsWith(u"--"))
            argument = argument.mid(1); // Qt takes its options with one dash or two
        return argument == u"-style" || argument.startsWith(u"-style=");
    });
    if (chosen)
        return std::nullopt;
    return desktopStyle.isEmpty() ? QStringLiteral("Fusion") : desktopStyle;
}

void setDefaultStyle(const QStringList &arguments)
{
    // Without a choice of the user's, Qt has taken the first installed style that the platform
    // theme names: qt6ct's, a desktop's, Fusion under a plain X server.
    const QString desktopStyle = QApplication::style() ? QApplication::style()->name() : QString();
    const std::optional<QString> key =
        styleToSet(arguments, qEnvironmentVariable("QT_STYLE_OVERRIDE"), desktopStyle);
    if (!key)
        return;
    if (QStyle *style = QStyleFactory::create(*key))
        QApplication::setStyle(new SuiteStyle(style));
}

void configureApplication(const ProgramInfo &program)
{
    // The name titles message boxes; a display name is not set, since Qt would append it to
    // every window title.
    QApplication::setApplicationName(program.name);
    QGuiApplication::setDesktopFileName(program.desktopId);

    // The programs speak only Russian, so Qt's own texts (Yes, No, a text box's menu) are Russian
    // under any locale; numbers and dates still follow the user's locale.
    auto *translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);

    qApp->installEventFilter(new RepostedAltMetaFilter(qApp));
}

int runProgram(int argc, char **argv, const ProgramInfo &program,
               const std::function<std::unique_ptr<Form>()> &makeForm)
{
    holdStandardDescriptors();
    const QStringList arguments = commandLineArguments(argc, argv);
    if (const std::optional<int> exitCode = answerCommandLine(program, arguments))
        return *exitCode;

    // Qt names a window's X11 class (WM_CLASS) by an instance name, by default the executable's
    // Cyrillic file name, and the application name. The desktop id as the instance lets desktops
    // match the window to its entry (StartupWMClass); a name the user gives (-name,
    // RESOURCE_NAME) still wins.
    if (!qEnvironmentVariableIsSet("RESOURCE_NAME"))
        qputenv("RESOURCE_NAME", program.desktopId.toLatin1());
    catchEndSignals(); // from here on an end signal ends the start, and later closes the window
    auto displayCheck = std::make_unique<DisplayCheck>(program, arguments);
    QApplication application(argc, argv);
    displayCheck.reset();
    setDefaultStyle(arguments);
    configureApplication(program);
    const std::unique_ptr<Form> form = makeForm();
    if (!form)
        return 0;
    // A Wayland compositor takes the icon from the desktop entry.
    if (!onWayland())
        form->installEventFilter(new IconAfterFirstPaint(form.get()));
    // The window's size and place, one file per program in the user's configuration folder.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("orvantik"), program.id);
    form->setStoredPlace(readPlace(settings));
    const int exitCode = runForm(*form);
    writePlace(settings, form->placeToStore());
    return exitCode;
}

} // namespace common

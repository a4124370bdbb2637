#include "program.h"

#include "commandline.h"
#include "form.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QStyleFactory>
#include <QTranslator>

namespace common {
namespace {

// The program's own icon in the sizes window managers show, built into the program (see
// add_program). Each PNG is read from a fixed path as PNG outright: format detection would load
// every image-format plugin, and listing the folder with a name filter would load a regular
// expression engine.
QIcon programIcon()
{
    QIcon icon;
    for (const char *path : {":/program-icon/16.png", ":/program-icon/32.png", ":/program-icon/48.png"}) {
        QImageReader reader(QString::fromLatin1(path), "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace

void configureApplication(const ProgramInfo &program)
{
    // The name titles message boxes; a display name is not set, since Qt would append it to
    // every window title.
    QApplication::setApplicationName(program.name);
    QGuiApplication::setDesktopFileName(program.desktopId);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setWindowIcon(programIcon());

    auto *translator = new QTranslator(qApp);
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

int runProgram(int argc, char **argv, const ProgramInfo &program,
               const std::function<std::unique_ptr<Form>()> &makeForm)
{
    // Qt names a window's X11 class (WM_CLASS) by an instance name, by default the executable's
    // Cyrillic file name, and the application name. The desktop id as the instance lets desktops
    // match the window to its entry (StartupWMClass); a name the user gives (-name,
    // RESOURCE_NAME) still wins.
    if (!qEnvironmentVariableIsSet("RESOURCE_NAME"))
        qputenv("RESOURCE_NAME", program.desktopId.toLatin1());
    QApplication application(argc, argv);
    configureApplication(program);
    if (const std::optional<int> exitCode = answerCommandLine(program))
        return *exitCode;
    const std::unique_ptr<Form> form = makeForm();
    return runForm(*form);
}

} // namespace common

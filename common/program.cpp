#include "program.h"

#include "form.h"

#include <QApplication>
#include <QDirIterator>
#include <QIcon>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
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

} // namespace

void configureApplication(const ProgramInfo &program)
{
    // The name titles message boxes; a display name is not set, since Qt would append it to
    // every window title.
    QApplication::setApplicationName(program.name);
    QGuiApplication::setDesktopFileName(program.desktopId);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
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

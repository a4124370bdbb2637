// A Qt window with one line of text and nothing else: shows what drawing any text at all costs
// at start-up (fontconfig's set-up and the font database), next to the empty window.

#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QLabel window(QStringLiteral("Пример текста"));
    window.setWindowTitle(QStringLiteral("label"));
    window.resize(320, 240);
    window.show();
    return QApplication::exec();
}

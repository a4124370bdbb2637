// An empty Qt window and nothing else: the yardstick the start-up benchmark compares each
// program with.

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("empty"));
    window.resize(320, 240);
    window.show();
    return QApplication::exec();
}

// Prints the memory two list boxes of N entries take above the same strings held alone: the
// suite's ListBox against QListWidget. Each kind runs in a process of its own, so that its peak
// memory is its own. Usage: listbox_memory [N]

#include "listbox.h"
#include "test_book.h"

#include <QApplication>
#include <QListWidget>
#include <QProcess>
#include <QWindow>

#include <cstdio>
#include <type_traits>

#include <sys/resource.h>

namespace {

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Shows a window with two lists of the given kind, or with none for the strings-only run.
template <typename List> void show(const QStringList &names, const QStringList &numbers)
{
    QWidget window;
    window.resize(400, 200);
    if constexpr (!std::is_same_v<List, QWidget>) {
        auto *first = new List(&window);
        auto *second = new List(&window);
        first->setGeometry(0, 0, 200, 200);
        second->setGeometry(200, 0, 200, 200);
        first->addItems(names);
        second->addItems(numbers);
    }
    window.show();
    while (!window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
}

int measure(const QString &kind, int entries)
{
    const bench::TestBook book = bench::testBook(entries);
    if (kind == u"ListBox")
        show<common::ListBox>(book.names, book.numbers);
    else if (kind == u"QListWidget")
        show<QListWidget>(book.names, book.numbers);
    else
        show<QWidget>({}, {});
    std::printf("%ld\n", peakKiB());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 2)
        return measure(arguments.at(1), arguments.at(2).toInt());

    const int entries = arguments.size() > 1 ? arguments.at(1).toInt() : 100000;
    auto run = [&](const QString &kind) {
        QProcess process;
        process.start(QCoreApplication::applicationFilePath(), {kind, QString::number(entries)});
        process.waitForFinished(-1);
        return process.readAllStandardOutput().trimmed().toLong();
    };
    const long strings = run(QStringLiteral("strings"));
    std::printf("%d entries in two lists, the strings alone: peak %.1f MiB\n", entries, strings / 1024.0);
    for (const QString &kind : {QStringLiteral("ListBox"), QStringLiteral("QListWidget")}) {
        const long peak = run(kind);
        std::printf("%-12s peak %.1f MiB, %.0f bytes per entry above the strings\n", qPrintable(kind),
                    peak / 1024.0, (peak - strings) * 1024.0 / entries);
    }
    return 0;
}

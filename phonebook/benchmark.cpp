// Prints how long the phone book takes to open (read, decode, show) and to close (save both
// files atomically) with 0, 32767 and 100000 entries, and the peak memory of each run. Each size
// runs in a process of its own, so that its peak memory is its own.

#include "datafiles.h"
#include "phonebook_window.h"
#include "program.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int rounds = 5;

void writeFile(const QString &path, const QStringList &lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(phonebook::encodeFile(lines, phonebook::Encoding::Cp1251).bytes);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int measure(int entries)
{
    QTemporaryDir dir;
    QStringList names;
    QStringList numbers;
    for (int i = 0; i < entries; ++i) {
        names << QStringLiteral("Абонент %1 Иванович").arg(i);
        numbers << QStringLiteral("+7 (900) %1").arg(i, 7, 10, QChar(u'0'));
    }
    writeFile(dir.filePath("ab.dll"), names);
    writeFile(dir.filePath("tel.dll"), numbers);

    std::vector<double> openTimes;
    std::vector<double> closeTimes;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        phonebook::PhonebookWindow window(dir.path());
        common::startForm(window);
        while (!window.windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        openTimes.push_back(clock.nsecsElapsed() / 1e6);

        clock.restart();
        window.close();
        QCoreApplication::processEvents();
        closeTimes.push_back(clock.nsecsElapsed() / 1e6);
        if (window.isVisible())
            qFatal("the window did not close");
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%6d entries: open %7.1f ms, close %7.1f ms (median of %d; first %.1f / %.1f), peak memory "
                "%.1f MiB\n",
                entries, median(openTimes), median(closeTimes), rounds, openTimes.front(), closeTimes.front(),
                usage.ru_maxrss / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    common::configureApplication({"Абонентник", "abonentnik"});
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1)
        return measure(arguments.at(1).toInt());

    for (const int entries : {0, 32767, 100000}) {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(QCoreApplication::applicationFilePath(), {QString::number(entries)});
        run.waitForFinished(-1);
        if (run.exitCode() != 0)
            return run.exitCode();
    }
    return 0;
}

// Prints, for phone books of 0, 32767 and 100000 entries: how long the book takes to open (read,
// decode, show) and to close (save both files atomically), the peak memory of the process, the
// longest delay of the window's events while an edit is saved in the background, and the time
// from a cold start of a process to the shown window; then the memory per entry above the empty
// book. Each measurement runs in a process of its own, so that its peak memory is its own.

#include "line_codec.h"
#include "pair_storage.h"
#include "phonebook_window.h"
#include "program.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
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

void writeBook(const QString &folder, int entries)
{
    QStringList names;
    QStringList numbers;
    for (int i = 0; i < entries; ++i) {
        names << QStringLiteral("Абонент %1 Иванович").arg(i);
        numbers << QStringLiteral("+7 (900) %1").arg(i, 7, 10, QChar(u'0'));
    }
    writeFile(folder + "/ab.dll", names);
    writeFile(folder + "/tel.dll", numbers);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void waitUntilShown(phonebook::PhonebookWindow &window)
{
    common::startForm(window);
    while (!window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
}

// Measures the longest gap between the ticks of a 1 ms timer while `act` runs and until `done`
// is emitted (or at once without it): how long the window could not answer an event meanwhile.
template <typename Act> double longestDelay(phonebook::PhonebookWindow &window, Act act, bool untilSaved)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    QEventLoop loop;
    QObject::connect(&window, &phonebook::PhonebookWindow::saveFinished, &loop, &QEventLoop::quit);
    clock.start();
    ticker.start();
    act();
    if (untilSaved)
        loop.exec();
    const qint64 now = clock.nsecsElapsed();
    return std::max(longest, now - last) / 1e6;
}

void click(phonebook::PhonebookWindow &window, const char *name)
{
    window.findChild<QPushButton *>(QString::fromLatin1(name))->click();
}

int measure(int entries)
{
    QTemporaryDir dir;
    writeBook(dir.path(), entries);

    std::vector<double> openTimes;
    std::vector<double> closeTimes;
    std::vector<double> delays;
    std::vector<double> closeDelays;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        phonebook::PhonebookWindow window(dir.path());
        waitUntilShown(window);
        openTimes.push_back(clock.nsecsElapsed() / 1e6);

        delays.push_back(longestDelay(
            window, [&] { click(window, "Command1"); }, true));
        // Leaves one edit unsaved, so that the close writes the pair as a close after an edit does.
        click(window, "Command1");

        clock.restart();
        closeDelays.push_back(longestDelay(
            window, [&] { window.close(); }, false));
        QCoreApplication::processEvents();
        closeTimes.push_back(clock.nsecsElapsed() / 1e6);
        if (window.isVisible())
            qFatal("the window did not close");
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%6d entries: open %7.1f ms, close %7.1f ms (median of %d; first %.1f / %.1f), peak memory "
                "%.1f MiB\n               longest event delay during a save: in the background %.1f ms "
                "(median %.1f), "
                "at close %.1f ms (median %.1f)\n",
                entries, median(openTimes), median(closeTimes), rounds, openTimes.front(), closeTimes.front(),
                usage.ru_maxrss / 1024.0, *std::max_element(delays.begin(), delays.end()), median(delays),
                *std::max_element(closeDelays.begin(), closeDelays.end()), median(closeDelays));
    return 0;
}

// The child of a cold start: a fresh process that opens the book and says when it is shown.
int showOnce(const QString &folder)
{
    phonebook::PhonebookWindow window(folder);
    waitUntilShown(window);
    std::printf("shown\n");
    std::fflush(stdout);
    return 0;
}

double coldStart(const QString &program, int entries)
{
    QTemporaryDir dir;
    writeBook(dir.path(), entries);
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        QProcess run;
        QElapsedTimer clock;
        clock.start();
        run.start(program, {QStringLiteral("--show"), dir.path()});
        while (!run.readAllStandardOutput().contains("shown") && run.waitForReadyRead(60000))
            ;
        times.push_back(clock.nsecsElapsed() / 1e6);
        run.waitForFinished(-1);
    }
    return median(times);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    common::setDefaultStyle({});
    QApplication application(argc, argv);
    common::configureApplication({"Абонентник", "abonentnik"});
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 2 && arguments.at(1) == QStringLiteral("--show"))
        return showOnce(arguments.at(2));
    if (arguments.size() > 1)
        return measure(arguments.at(1).toInt());

    std::vector<double> peaks;
    for (const int entries : {0, 32767, 100000}) {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(QCoreApplication::applicationFilePath(), {QString::number(entries)});
        run.waitForFinished(-1);
        const QByteArray output = run.readAllStandardOutput();
        std::fputs(output.constData(), stdout);
        if (run.exitCode() != 0)
            return run.exitCode();
        const QRegularExpressionMatch peak =
            QRegularExpression(QStringLiteral("peak memory ([0-9.]+) MiB")).match(QString::fromUtf8(output));
        peaks.push_back(peak.captured(1).toDouble());
    }
    std::printf("memory per entry above the empty book at 100000 entries: %.0f bytes\n",
                (peaks.back() - peaks.front()) * 1024 * 1024 / 100000);
    std::printf(
        "cold start to the shown window with 100000 entries: %.1f ms (median of %d; empty book %.1f ms)\n",
        coldStart(QCoreApplication::applicationFilePath(), 100000), rounds,
        coldStart(QCoreApplication::applicationFilePath(), 0));
    return 0;
}

// Prints, for phone books of 0, 100000 and 1000000 entries in code page 1251 and in UTF-8: how long the book
// takes to open (read, decode, show) and to close (save both files atomically), the peak memory of the
// process over its first session with the book (open, edits, saves, close), the time of one add
// and one delete until the lists have repainted, the longest delay of the window's events while
// that edit is saved in the background (timed from after the edit's repaint, so the save alone),
// and the time from a cold start of a process to the shown window; then the memory per entry
// above the empty book. Each book is measured in a process of its own, so that its peak memory
// is its own.

#include "file_access.h"
#include "line_codec.h"
#include "listbox.h"
#include "pair_storage.h"
#include "phonebook_window.h"
#include "program.h"
#include "test_book.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

constexpr int rounds = 5;

void writeFile(const QString &path, const QStringList &lines, phonebook::Encoding encoding)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(phonebook::encodeFile(common::PackedLines(lines), encoding).bytes);
}

void writeBook(const QString &folder, int entries, phonebook::Encoding encoding)
{
    const bench::TestBook book = bench::testBook(entries);
    writeFile(phonebook::joinPath(folder, QStringLiteral("ab.dll")), book.names, encoding);
    writeFile(phonebook::joinPath(folder, QStringLiteral("tel.dll")), book.numbers, encoding);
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

// The peak resident memory of this process image (VmHWM): unlike getrusage(), it does not carry
// over the parent's peak through fork and exec.
double peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/status");
    const QRegularExpressionMatch peak = QRegularExpression(QStringLiteral("VmHWM:\\s*(\\d+) kB"))
                                             .match(QString::fromLatin1(status.readAll()));
    return peak.captured(1).toDouble() / 1024;
}

// Counts the paint events of a widget, so that an edit can be timed until the list shows it.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(std::initializer_list<QWidget *> widgets)
    {
        for (QWidget *widget : widgets)
            widget->installEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// The time from `act` until the names list has repainted what changed: its rows, or only its
// scroll bar when the rows shown stay as they were.
template <typename Act> double untilRepainted(phonebook::PhonebookWindow &window, Act act)
{
    auto *list = window.findChild<common::ListBox *>(QStringLiteral("List1"));
    PaintCounter counter({list->viewport(), list->verticalScrollBar()});
    QElapsedTimer clock;
    clock.start();
    act();
    while (counter.paints == 0 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return clock.nsecsElapsed() / 1e6;
}

struct Figures {
    std::vector<double> open, close, add, remove, saveDelays, closeDelays;
};

void measureRound(const QString &folder, Figures &figures)
{
    QElapsedTimer clock;
    clock.start();
    phonebook::PhonebookWindow window(folder);
    waitUntilShown(window);
    figures.open.push_back(clock.nsecsElapsed() / 1e6);

    figures.add.push_back(untilRepainted(window, [&] { click(window, "Command1"); }));
    const auto nothing = [] {};
    figures.saveDelays.push_back(longestDelay(window, nothing, true));
    auto *names = window.findChild<common::ListBox *>(QStringLiteral("List1"));
    names->setListIndex(names->listCount() - 1);
    QCoreApplication::processEvents();
    figures.remove.push_back(untilRepainted(window, [&] { click(window, "Command2"); }));
    // Leaves one edit unsaved, so that the close writes the pair as a close after an edit does.
    click(window, "Command1");

    clock.restart();
    const auto closeWindow = [&] { window.close(); };
    figures.closeDelays.push_back(longestDelay(window, closeWindow, false));
    QCoreApplication::processEvents();
    figures.close.push_back(clock.nsecsElapsed() / 1e6);
    if (window.isVisible())
        qFatal("the window did not close");
}

// Measures the book in `folder`, written by the parent so that its peak memory is not this one's.
int measure(const QString &folder, int entries)
{
    Figures figures;
    measureRound(folder, figures);
    // One session's peak, as a user's process has it; later rounds reuse what the heap kept.
    const double sessionPeak = peakMiB();
    for (int round = 1; round < rounds; ++round)
        measureRound(folder, figures);
    std::printf("%7d entries: open %7.1f ms, close %7.1f ms (median of %d; first %.1f / %.1f), peak memory "
                "%.1f MiB\n",
                entries, median(figures.open), median(figures.close), rounds, figures.open.front(),
                figures.close.front(), sessionPeak);
    std::printf("edit at %d entries: add %.2f ms, delete %.2f ms (medians; slowest %.2f / %.2f)\n", entries,
                median(figures.add), median(figures.remove),
                *std::max_element(figures.add.begin(), figures.add.end()),
                *std::max_element(figures.remove.begin(), figures.remove.end()));
    std::printf("longest event delay at %d entries: during a background save %.1f ms (median %.1f), at close "
                "%.1f ms (median %.1f)\n",
                entries, *std::max_element(figures.saveDelays.begin(), figures.saveDelays.end()),
                median(figures.saveDelays),
                *std::max_element(figures.closeDelays.begin(), figures.closeDelays.end()),
                median(figures.closeDelays));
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

double coldStart(const QString &program, const QString &folder)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        QProcess run;
        QElapsedTimer clock;
        clock.start();
        run.start(program, {QStringLiteral("--show"), folder});
        while (!run.readAllStandardOutput().contains("shown") && run.waitForReadyRead(60000))
            ;
        times.push_back(clock.nsecsElapsed() / 1e6);
        run.waitForFinished(-1);
    }
    return median(times);
}

// Measures books of each size written in the encoding, each in a process of its own.
int measureBooks(phonebook::Encoding encoding)
{
    const std::array<int, 3> sizes = {0, 100000, 1000000};
    std::array<QTemporaryDir, 3> folders;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        writeBook(folders[i].path(), sizes[i], encoding);
    std::vector<double> peaks;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(QCoreApplication::applicationFilePath(), {folders[i].path(), QString::number(sizes[i])});
        run.waitForFinished(-1);
        const QByteArray output = run.readAllStandardOutput();
        std::fputs(output.constData(), stdout);
        if (run.exitCode() != 0)
            return run.exitCode();
        const QRegularExpressionMatch peak =
            QRegularExpression(QStringLiteral("peak memory ([0-9.]+) MiB")).match(QString::fromUtf8(output));
        peaks.push_back(peak.captured(1).toDouble());
    }
    for (const int entries : {100000, 1000000})
        std::printf("memory per entry above the empty book at %d entries: %.0f bytes\n", entries,
                    (peaks[entries == 100000 ? 1 : 2] - peaks.front()) * 1024 * 1024 / entries);
    const QString program = QCoreApplication::applicationFilePath();
    std::printf("cold start to the shown window: empty book %.1f ms, 100000 entries %.1f ms, 1000000 entries "
                "%.1f ms (medians of %d)\n",
                coldStart(program, folders[0].path()), coldStart(program, folders[1].path()),
                coldStart(program, folders[2].path()), rounds);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    common::setDefaultStyle({});
    QApplication application(argc, argv);
    // QApplication takes the user's locale for the C library too; the figures keep a decimal point,
    // since the parent reads the children's peak memory back from what they print.
    std::setlocale(LC_NUMERIC, "C");
    common::configureApplication({"Абонентник", "abonentnik"});
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 2 && arguments.at(1) == QStringLiteral("--show"))
        return showOnce(arguments.at(2));
    if (arguments.size() > 2)
        return measure(arguments.at(1), arguments.at(2).toInt());

    const std::array<std::pair<const char *, phonebook::Encoding>, 2> encodings = {
        {{"code page 1251", phonebook::Encoding::Cp1251}, {"UTF-8", phonebook::Encoding::Utf8}}};
    for (const auto &[label, encoding] : encodings) {
        std::printf("books in %s:\n", label);
        std::fflush(stdout);
        if (const int status = measureBooks(encoding); status != 0)
            return status;
    }
    return 0;
}

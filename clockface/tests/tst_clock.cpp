#include "clock_window.h"
#include "testsupport.h"

#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

using testing::child;

namespace {

// Pins the clock the window reads to a moment the test sets; restores the system clock after.
class PinnedClock {
public:
    explicit PinnedClock(const QDateTime &start) : moment(start), saved_(common::services().now)
    {
        common::services().now = [this] { return moment; };
    }
    ~PinnedClock() { common::services().now = saved_; }
    PinnedClock(const PinnedClock &) = delete;
    PinnedClock &operator=(const PinnedClock &) = delete;

    QDateTime moment;

private:
    std::function<QDateTime()> saved_;
};

QDateTime at(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms));
}

// Runs the timer's tick at once, as if it had come at the pinned moment.
void tickNow(QTimer *timer) { QVERIFY(QMetaObject::invokeMethod(timer, "timeout")); }

QString shown(const QWidget &window) { return child<QLabel>(&window, "Label1")->text(); }

void pressStart(QWidget &window)
{
    QTest::mouseClick(child<QPushButton>(&window, "Command1"), Qt::LeftButton);
}

constexpr int beyondOneTick = 3000; // ms to wait for a tick that is due within one second

} // namespace

class ClockTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testing::setUpApplication(QStringLiteral("часы")); }

    void startsEmptyWithARunningPreciseTimer()
    {
        PinnedClock clock(at(2026, 12, 21, 7, 52, 23));
        clockface::ClockWindow window;
        QVERIFY(testing::startAndActivate(window));
        QCOMPARE(shown(window), QString());
        auto *timer = child<QTimer>(&window, "Timer1");
        QVERIFY(timer->isActive());
        QCOMPARE(timer->timerType(), Qt::PreciseTimer);
        QCOMPARE(window.windowTitle(), QStringLiteral("Часы "));
        QCOMPARE(window.clientArea()->size(), QSize(602, 402));
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Command1"));
        const QFont font = child<QPushButton>(&window, "Command1")->font();
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("Open Sans")); // stands in for Segoe UI
        QCOMPARE(font.pointSizeF(), 24.0);
        QVERIFY(font.bold());
    }

    void startShowsTheMomentAtOnce_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ru_RU morning") << "ru_RU" << at(2026, 12, 21, 7, 52, 23) << "21.12.2026 07:52:23";
        QTest::newRow("ru_RU midnight") << "ru_RU" << at(2027, 1, 1, 0, 0, 0) << "01.01.2027 00:00:00";
        QTest::newRow("en_US afternoon") << "en_US" << at(2026, 3, 5, 15, 4, 9) << "3/5/2026 3:04:09 PM";
    }
    void startShowsTheMomentAtOnce()
    {
        QFETCH(QString, locale);
        QFETCH(QDateTime, moment);
        QFETCH(QString, expected);
        QLocale::setDefault(QLocale(locale));
        PinnedClock clock(moment);
        clockface::ClockWindow window;
        pressStart(window);
        QLocale::setDefault(QLocale(QStringLiteral("ru_RU")));
        QCOMPARE(shown(window), testing::withDayHalfGap(expected, QLocale(locale)));
    }

    void tickShowsTheMoment()
    {
        PinnedClock clock(at(2026, 12, 21, 7, 52, 23));
        clockface::ClockWindow window;
        QCOMPARE(shown(window), QString());
        QTRY_COMPARE_WITH_TIMEOUT(shown(window), QStringLiteral("21.12.2026 07:52:23"), beyondOneTick);
        clock.moment = clock.moment.addSecs(1);
        QTRY_COMPARE_WITH_TIMEOUT(shown(window), QStringLiteral("21.12.2026 07:52:24"), beyondOneTick);
    }

    void newDateShownAtNextRefresh()
    {
        PinnedClock clock(at(2026, 12, 31, 23, 59, 59));
        clockface::ClockWindow window;
        pressStart(window);
        QCOMPARE(shown(window), QStringLiteral("31.12.2026 23:59:59"));
        clock.moment = at(2027, 1, 1, 0, 0, 0);
        QCOMPARE(shown(window), QStringLiteral("31.12.2026 23:59:59")); // kept until a refresh
        QTRY_COMPARE_WITH_TIMEOUT(shown(window), QStringLiteral("01.01.2027 00:00:00"), beyondOneTick);
    }

    void pressesLeaveTheTimerAlone()
    {
        PinnedClock clock(at(2026, 12, 21, 7, 52, 23));
        clockface::ClockWindow window;
        auto *timer = child<QTimer>(&window, "Timer1");
        QSignalSpy ticks(timer, &QTimer::timeout);
        QTRY_VERIFY(timer->remainingTime() < 500);
        const int remainingBefore = timer->remainingTime();
        for (int i = 0; i < 20; ++i) {
            clock.moment = clock.moment.addSecs(1);
            pressStart(window);
            QCOMPARE(shown(window), common::dateTimeText(clock.moment));
        }
        // A restarted timer would have a whole second to go again.
        QVERIFY2(timer->remainingTime() <= remainingBefore,
                 qPrintable(QStringLiteral("%1 ms left, %2 before the presses")
                                .arg(timer->remainingTime())
                                .arg(remainingBefore)));
        QVERIFY(timer->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(ticks.count(), 2, beyondOneTick);
    }

    // The first refresh comes at the whole second nearest to one second after the window was
    // made, a few milliseconds after it so that the new second shows.
    void firstRefreshOnTheNearestSecond_data()
    {
        QTest::addColumn<int>("createdAtMs");
        QTest::addColumn<int>("refreshAfterMs");
        QTest::newRow("on the second") << 0 << 1005;
        QTest::newRow("early in the second") << 300 << 705;
        QTest::newRow("just before the half") << 499 << 506;
        QTest::newRow("the half") << 500 << 1505;
        QTest::newRow("late in the second") << 831 << 1174;
        QTest::newRow("just before the next") << 999 << 1006;
    }
    void firstRefreshOnTheNearestSecond()
    {
        QFETCH(int, createdAtMs);
        QFETCH(int, refreshAfterMs);
        PinnedClock clock(at(2026, 12, 21, 7, 52, 23, createdAtMs));
        clockface::ClockWindow window;
        auto *timer = child<QTimer>(&window, "Timer1");
        QCOMPARE(timer->interval(), refreshAfterMs);
        QVERIFY(timer->remainingTime() > refreshAfterMs - 100); // just started, not yet run
    }

    // Every tick shows the second it came in and waits for just after the next whole second:
    // one that came early or late keeps the rhythm, and the timer wakes once a second.
    void ticksKeepToTheWholeSeconds_data()
    {
        QTest::addColumn<int>("tickAtMs");
        QTest::addColumn<QString>("shownSecond");
        QTest::addColumn<int>("nextAfterMs");
        QTest::newRow("on time") << 5 << "24" << 1000;
        QTest::newRow("late") << 120 << "24" << 885;
        QTest::newRow("very late") << 870 << "24" << 135;
        QTest::newRow("early") << -3 << "23" << 8;
    }
    void ticksKeepToTheWholeSeconds()
    {
        QFETCH(int, tickAtMs);
        QFETCH(QString, shownSecond);
        QFETCH(int, nextAfterMs);
        PinnedClock clock(at(2026, 12, 21, 7, 52, 23, 400));
        clockface::ClockWindow window;
        auto *timer = child<QTimer>(&window, "Timer1");
        clock.moment = at(2026, 12, 21, 7, 52, 24).addMSecs(tickAtMs);
        tickNow(timer);
        QCOMPARE(shown(window), "21.12.2026 07:52:" + shownSecond);
        QCOMPARE(timer->interval(), nextAfterMs);
        QVERIFY(timer->isActive());
        // "Запуск" shows the moment and leaves the timer as it is.
        clock.moment = clock.moment.addMSecs(300);
        pressStart(window);
        QCOMPARE(shown(window), common::dateTimeText(clock.moment));
        QCOMPARE(timer->interval(), nextAfterMs);
    }
};

QTEST_MAIN(ClockTests)
#include "tst_clock.moc"

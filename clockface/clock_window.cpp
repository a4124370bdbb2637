#include "clock_window.h"

#include "announcement.h"
#include "services.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace clockface {

namespace {

// How long after a whole second a refresh comes, so that the new second is surely shown.
constexpr int afterTheSecond = 5; // ms

// The first refresh comes at the whole second nearest to one second after `now`.
int msToFirstRefresh(const QDateTime &now)
{
    const int ms = now.time().msec();
    return (ms < 500 ? 1000 : 2000) - ms + afterTheSecond;
}

// Every later one at the next whole second, also after a tick that came early or late.
int msToNextRefresh(const QDateTime &now) { return 1000 - now.time().msec() + afterTheSecond; }

} // namespace

ClockWindow::ClockWindow()
    : Form({.name = "Form1", .caption = "Часы ", .client = {60, 450, 9030, 6030}, .systemPlacesWindow = true})
{
    secondTimer = timer("Timer1", 1000);
    auto *startButton =
        button("Command1", "Запуск", {2040, 4080, 5175, 1455}, {.font = common::Font{"Segoe UI", 24, true}});
    timeLabel = label("Label1", "", {2040, 960, 5175, 1455});

    timeLabel->setAccessibleDescription("Дата и время");
    setTabOrder({startButton});
    // The timer keeps to the wall clock's seconds rather than to the moment the window was made,
    // which would show the second late for up to a whole second.
    secondTimer->start(msToFirstRefresh(common::currentDateTime()));

    connect(secondTimer, &QTimer::timeout, this, &ClockWindow::showTimeOnTheSecond);
    connect(startButton, &QPushButton::clicked, this, &ClockWindow::showTime);
}

void ClockWindow::showTimeOnTheSecond()
{
    const QDateTime now = common::currentDateTime();
    timeLabel->setText(common::dateTimeText(now));
    secondTimer->start(msToNextRefresh(now));
}

// Unlike the every-second refresh, which would talk without end, a click on Запуск is answered
// aloud.
void ClockWindow::showTime()
{
    timeLabel->setText(common::dateTimeText(common::currentDateTime()));
    common::announce({timeLabel});
}

} // namespace clockface

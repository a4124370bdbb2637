#include "clock_window.h"

#include "services.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace clockface {

ClockWindow::ClockWindow()
    : common::Form(
        {.name = "Form1", .caption = "Часы ", .client = {60, 450, 9030, 6030}, .systemPlacesWindow = true})
{
    auto *secondTimer = timer("Timer1", 1000);
    auto *startButton =
        button("Command1", "Запуск", {2040, 4080, 5175, 1455}, {.font = common::Font{"Segoe UI", 24, true}});
    timeLabel = label("Label1", "", {2040, 960, 5175, 1455});

    timeLabel->setAccessibleName("Дата и время");
    setTabOrder({startButton});

    connect(secondTimer, &QTimer::timeout, this, &ClockWindow::showTime);
    connect(startButton, &QPushButton::clicked, this, &ClockWindow::showTime);
}

void ClockWindow::showTime() { timeLabel->setText(common::dateTimeText(common::currentDateTime())); }

} // namespace clockface

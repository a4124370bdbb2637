/*
 * Builds the clock's form and writes the current date and time into its label. The timer's tick
 * and a click on the button both end in refresh(), which reads the clock anew and keeps no time
 * between calls. Until one of them comes, the label stays empty.
 */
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
    auto *timer1 = timer("Timer1", 1000);
    auto *command1 =
        button("Command1", "Запуск", {2040, 4080, 5175, 1455}, {.font = common::Font{"Segoe UI", 24, true}});
    label1 = label("Label1", "", {2040, 960, 5175, 1455});

    label1->setAccessibleName("Дата и время");
    setTabOrder({command1});

    connect(timer1, &QTimer::timeout, this, &ClockWindow::onTimer1Timer);
    connect(command1, &QPushButton::clicked, this, &ClockWindow::onCommand1Click);
}

void ClockWindow::onTimer1Timer() { refresh(); }

void ClockWindow::onCommand1Click() { refresh(); }

void ClockWindow::refresh() { label1->setText(common::dateTimeText(common::currentDateTime())); }

} // namespace clockface

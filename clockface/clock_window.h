#pragma once

#include "form.h"

class QLabel;
class QTimer;

namespace clockface {

// часы: shows the current date and time, refreshed just after every whole second of the wall
// clock by a timer and at once by "Запуск", which leaves the timer's rhythm alone.
class ClockWindow : public common::Form {
    Q_OBJECT
public:
    ClockWindow();

private:
    void showTimeOnTheSecond();
    void showTime();

    QTimer *secondTimer;
    QLabel *timeLabel;
};

} // namespace clockface

#pragma once

#include "form.h"

class QLabel;

namespace clockface {

// часы: shows the current date and time, refreshed every second by a timer and at once by
// "Запуск", which leaves the timer's rhythm alone.
class ClockWindow : public common::Form {
    Q_OBJECT
public:
    ClockWindow();

private:
    void showTime();

    QLabel *timeLabel;
};

} // namespace clockface

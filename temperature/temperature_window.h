#pragma once

#include "form.h"

class QLabel;
class QScrollBar;

namespace temperature {

// температура: a scroll bar choosing degrees Celsius, with the Celsius and Fahrenheit readouts
// above it. The readouts stay empty until the scroll bar first moves.
class TemperatureWindow : public common::Form {
    Q_OBJECT
public:
    TemperatureWindow();

private:
    void showTemperatures();

    QScrollBar *celsiusBar;
    QLabel *celsiusLabel;
    QLabel *fahrenheitLabel;
};

} // namespace temperature

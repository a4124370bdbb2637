/*
 * Shows one temperature in two scales. The constructor lays out the scroll bar, the readout labels
 * and the exit button and connects them. From then on each change of the bar refreshes both
 * readouts and announces them; the bar's value is the only state they are made from.
 */
#include "temperature_window.h"

#include "announcement.h"
#include "numbers.h"
#include "services.h"
#include "temperature.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

namespace temperature {

namespace colors = common::colors;

TemperatureWindow::TemperatureWindow()
    : Form({.name = "hsbТемпература",
            .caption = "Преобразование температур",
            .client = {60, 405, 4680, 3135},
            .back = colors::highlight})
{
    celsiusBar = scrollBar("hsbТемпература", {2040, 5400, 5535, 855}, -200, 500);
    auto *exitButton = button("cmdВыход", "Выход", {8760, 1680, 2055, 1335}, {.back = colors::red});
    label("Label4", "по Фаренгейту", {5520, 1080, 2535, 1335}, {.back = colors::yellow});
    label("Label3", "по Цельсию", {1560, 1080, 2535, 1335}, {.back = colors::yellow});
    celsiusLabel =
        label("lblЦельсий", "", {1560, 3360, 2535, 1335}, {.back = colors::yellow, .border = true});
    fahrenheitLabel =
        label("lblФаренгейт", "", {5520, 3360, 2535, 1335}, {.back = colors::yellow, .border = true});

    celsiusBar->setAccessibleName("Температура по Цельсию");
    celsiusLabel->setAccessibleDescription("Градусы Цельсия");
    fahrenheitLabel->setAccessibleDescription("Градусы Фаренгейта");
    // Puts the exit button first, although the bar is created before it.
    setTabOrder({exitButton, celsiusBar});

    // valueChanged fires for keys, mouse and setValue alike, but not when the value stays the
    // same.
    connect(celsiusBar, &QScrollBar::valueChanged, this, &TemperatureWindow::showTemperatures);
    connect(exitButton, &QPushButton::clicked, this, &common::endProgram);
}

void TemperatureWindow::showTemperatures()
{
    celsiusLabel->setText(QString::number(celsiusBar->value()));
    // For 37 this shows 98.6 with the locale's decimal separator.
    fahrenheitLabel->setText(common::formatOneDecimal(toFahrenheit(celsiusBar->value())));
    common::announce({celsiusLabel, fahrenheitLabel});
}

} // namespace temperature

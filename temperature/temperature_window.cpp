#include "temperature_window.h"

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
    hsbTemperature = scrollBar("hsbТемпература", {2040, 5400, 5535, 855}, -200, 500);
    auto *cmdExit = button("cmdВыход", "Выход", {8760, 1680, 2055, 1335}, {.back = colors::red});
    label("Label4", "по Фаренгейту", {5520, 1080, 2535, 1335}, {.back = colors::yellow});
    label("Label3", "по Цельсию", {1560, 1080, 2535, 1335}, {.back = colors::yellow});
    lblCelsius = label("lblЦельсий", "", {1560, 3360, 2535, 1335}, {.back = colors::yellow, .border = true});
    lblFahrenheit =
        label("lblФаренгейт", "", {5520, 3360, 2535, 1335}, {.back = colors::yellow, .border = true});

    hsbTemperature->setAccessibleName("Температура по Цельсию");
    lblCelsius->setAccessibleName("Градусы Цельсия");
    lblFahrenheit->setAccessibleName("Градусы Фаренгейта");
    setTabOrder({cmdExit, hsbTemperature});

    connect(hsbTemperature, &QScrollBar::valueChanged, this, &TemperatureWindow::onHsbTemperatureChange);
    connect(cmdExit, &QPushButton::clicked, this, &TemperatureWindow::onCmdExitClick);
}

void TemperatureWindow::onHsbTemperatureChange()
{
    lblCelsius->setText(QString::number(hsbTemperature->value()));
    lblFahrenheit->setText(common::formatOneDecimal(toFahrenheit(hsbTemperature->value())));
}

void TemperatureWindow::onCmdExitClick() { common::endProgram(); }

} // namespace temperature

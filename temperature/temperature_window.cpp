#include "temperature_window.h"

#include "numbers.h"
#include "services.h"
#include "temperature.h"

#include <QKeyEvent>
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
    lblFahrenheit = label("lblФаренгейт", "", {5520, 3360, 2535, 1335}, {.back = colors::yellow, .border = true});

    setTabOrder({cmdExit, hsbTemperature});

    hsbTemperature->installEventFilter(this);
    connect(hsbTemperature, &QScrollBar::valueChanged, this, &TemperatureWindow::onHsbTemperatureChange);
    connect(cmdExit, &QPushButton::clicked, this, &TemperatureWindow::onCmdExitClick);
}

// Qt 6.4 steps a horizontal scroll bar against its arrow keys (Right lowers the value and moves the
// thumb left). Step it the way the key points, as the arrow buttons at its ends do.
bool TemperatureWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == hsbTemperature && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            hsbTemperature->triggerAction(key == Qt::Key_Right ? QAbstractSlider::SliderSingleStepAdd
                                                               : QAbstractSlider::SliderSingleStepSub);
            return true;
        }
    }
    return Form::eventFilter(watched, event);
}

void TemperatureWindow::onHsbTemperatureChange()
{
    lblCelsius->setText(QString::number(hsbTemperature->value()));
    lblFahrenheit->setText(common::formatOneDecimal(toFahrenheit(hsbTemperature->value())));
}

void TemperatureWindow::onCmdExitClick() { common::endProgram(); }

} // namespace temperature

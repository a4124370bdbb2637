#include "greeting_window.h"

#include "services.h"

#include <QPushButton>

namespace greeting {

namespace colors = common::colors;

namespace {
const common::Look yellowButton{.back = colors::yellow, .graphical = true};
} // namespace

GreetingWindow::GreetingWindow()
    : Form({.name = "Привет", .caption = "Привет", .client = {60, 405, 11730, 9105}, .back = colors::red})
{
    greeting = textBox("txtПривет", "", {2520, 1920, 4215, 2655});
    auto *exit = button("Command3", "Выход", {8040, 2760, 1815, 1455}, yellowButton);
    auto *clear = button("Command2", "Очистить", {4920, 5880, 2895, 1335}, yellowButton);
    auto *show = button("Command1", "Показать", {1200, 5880, 2895, 1335}, yellowButton);

    greeting->setAccessibleName("Текст приветствия");
    setTabOrder({show, clear, exit, greeting});

    connect(show, &QPushButton::clicked, this, &GreetingWindow::onCommand1Click);
    connect(clear, &QPushButton::clicked, this, &GreetingWindow::onCommand2Click);
    connect(exit, &QPushButton::clicked, this, &common::endProgram);
}

// The caret ends up after the new text, where typing would go on.
void GreetingWindow::onCommand1Click() { greeting->setText(QStringLiteral("Привет")); }

// One space, not an empty box.
void GreetingWindow::onCommand2Click() { greeting->setText(QStringLiteral(" ")); }

} // namespace greeting

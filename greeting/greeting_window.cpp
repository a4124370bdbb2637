/*
 * Builds a fixed form and connects its buttons; the show and clear handlers both rewrite the
 * shared greetingBox and then announce it, while the exit button goes straight to
 * common::endProgram.
 */
#include "greeting_window.h"

#include "announcement.h"
#include "services.h"

#include <QPushButton>

namespace greeting {

namespace colors = common::colors;

namespace {
const common::ControlLook yellowButton{.back = colors::yellow, .graphical = true};
} // namespace

GreetingWindow::GreetingWindow()
    : Form({.name = "Привет", .caption = "Привет", .client = {60, 405, 11730, 9105}, .back = colors::red})
{
    greetingBox = textBox("txtПривет", "", {2520, 1920, 4215, 2655});
    auto *exitButton = button("Command3", "Выход", {8040, 2760, 1815, 1455}, yellowButton);
    auto *clearButton = button("Command2", "Очистить", {4920, 5880, 2895, 1335}, yellowButton);
    auto *showButton = button("Command1", "Показать", {1200, 5880, 2895, 1335}, yellowButton);

    // No label on the form names the box, so assistive tools get its name from here.
    greetingBox->setAccessibleName("Текст приветствия");
    // This reverses the order of creation, which Qt would otherwise follow, so tabbing goes from
    // showButton to the text box last.
    setTabOrder({showButton, clearButton, exitButton, greetingBox});

    connect(showButton, &QPushButton::clicked, this, &GreetingWindow::showGreeting);
    connect(clearButton, &QPushButton::clicked, this, &GreetingWindow::clearGreeting);
    connect(exitButton, &QPushButton::clicked, this, &common::endProgram);
}

void GreetingWindow::showGreeting()
{
    greetingBox->setText(QStringLiteral("Привет"));
    // Comes after setText, so the box already holds the new text.
    common::announce({greetingBox});
}

// One space, not an empty box.
void GreetingWindow::clearGreeting()
{
    greetingBox->setText(QStringLiteral(" "));
    common::announce({greetingBox});
}

} // namespace greeting

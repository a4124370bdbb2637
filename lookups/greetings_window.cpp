/*
 * Lays out the Полиглотик window: a list of countries, one label for the chosen country, one for
 * its greeting, and an exit button. The rows go to the LookupWindow base together with the form's
 * look. The controls are made afterwards, in the constructor body, and the four that take part are
 * then handed over through wire.
 */
#include "greetings_window.h"

#include <QLabel>

namespace lookups {

using common::Font;

namespace {

// Row order is list order: position 1 is "Germany" and stands for "Hello, Programmierer!".
const Entry countries[] = {
    {"England", "Hello, Programmer!"},      {"Germany", "Hello, Programmierer!"},
    {"Spain", "Hello, Programador!"},       {"Italy", "Hello, Programmator!"},
    {"Россия", "Здравствуй, программист!"},
};

constexpr common::StoredColor lightOrange = 0x00C0E0FF;
const Font labelFont{"MS Sans Serif", 18};
const common::Look plain{.back = lightOrange, .font = labelFont};
const common::Look centred{.back = lightOrange, .font = labelFont, .centered = true};
const common::Look framed{.back = lightOrange, .font = labelFont, .border = true, .centered = true};

} // namespace

GreetingsWindow::GreetingsWindow()
    : LookupWindow({.name = "Form1",
                    .caption = "Полиглотик",
                    .client = {60, 405, 4680, 3135},
                    .back = common::colors::menuText,
                    .systemPlacesWindow = true},
                   countries)
{
    auto *list1 = listBox("List1", {1080, 3840, 4215, 450});
    auto *command1 = button("Command1", "Выход", {7320, 5160, 3855, 1575});
    auto *label4 = label("Label4", "Label4", {1080, 6720, 4215, 1095}, framed);
    auto *label3 = label("Label3", "Label3", {1080, 5040, 4095, 975}, plain);
    auto *label2 = label("Label2", "Выберите Страну", {3000, 1920, 5895, 1095}, framed);
    label("Label1", "Разные языки", {1200, 360, 8655, 975}, centred);

    label2->setBuddy(list1);
    list1->setAccessibleName("Страны");
    label3->setAccessibleName("Выбранная страна");
    label4->setAccessibleName("Приветствие");
    // Only the button and the list are named here; the labels take no part in the order.
    setTabOrder({command1, list1});
    wire({.list = list1, .selectedItem = label3, .lookedUp = label4, .exit = command1});
}

} // namespace lookups

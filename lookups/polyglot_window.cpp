/*
 * Supplies what LookupWindow needs for Полиглотик: the table, the form's look and a layOut
 * function. The base constructor calls layOut, keeps the references it returns and connects them,
 * so the constructor here has an empty body. Filling the list and reacting to a selection are left
 * to the base.
 */
#include "polyglot_window.h"

#include <QLabel>

namespace lookups {

using common::Font;

namespace {

// The window keeps a span over this array, not a copy, so the array must outlive it. The row's
// index is the list position: 2 gives "Spain" and "Hello, Programador!".
const Entry countries[] = {
    {"England", "Hello, Programmer!"},      {"Germany", "Hello, Programmierer!"},
    {"Spain", "Hello, Programador!"},       {"Italy", "Hello, Programmator!"},
    {"Россия", "Здравствуй, программист!"},
};

constexpr common::StoredColor lightOrange = 0x00C0E0FF;
const Font labelFont{"MS Sans Serif", 18};
const common::ControlLook plain{.back = lightOrange, .font = labelFont};
const common::ControlLook centred{.back = lightOrange, .font = labelFont, .centered = true};
const common::ControlLook framed{.back = lightOrange, .font = labelFont, .border = true, .centered = true};

// The list of countries, the chosen country and its greeting, on a black form.
LookupControls layOut(common::Form &form)
{
    auto *countryList = form.listBox("List1", {1080, 3840, 4215, 450});
    auto *exitButton = form.button("Command1", "Выход", {7320, 5160, 3855, 1575});
    auto *greetingLabel = form.label("Label4", "Label4", {1080, 6720, 4215, 1095}, framed);
    auto *countryLabel = form.label("Label3", "Label3", {1080, 5040, 4095, 975}, plain);
    auto *promptLabel = form.label("Label2", "Выберите Страну", {3000, 1920, 5895, 1095}, framed);
    form.label("Label1", "Разные языки", {1200, 360, 8655, 975}, centred);

    promptLabel->setBuddy(countryList);
    countryList->setAccessibleName("Страны");
    // A description, not a name: an accessible name would take the place of the label's own text,
    // which is the very result to be read out.
    countryLabel->setAccessibleDescription("Выбранная страна");
    greetingLabel->setAccessibleDescription("Приветствие");
    // The exit button comes first, so it has the focus at start and the list is one Tab away.
    form.setTabOrder({exitButton, countryList});
    return {.itemsList = *countryList,
            .selectedItemLabel = *countryLabel,
            .lookedUpLabel = *greetingLabel,
            .exitButton = *exitButton};
}

} // namespace

PolyglotWindow::PolyglotWindow()
    : LookupWindow({.name = "Form1",
                    .caption = "Полиглотик",
                    .client = {60, 405, 4680, 3135},
                    .back = common::colors::menuText,
                    .systemPlacesWindow = true},
                   countries, layOut)
{
}

} // namespace lookups

#include "schedule_window.h"

#include <QLabel>

namespace lookups {

using common::Font;

namespace {

const Entry days[] = {
    {"понедельник", "математика, физика, информатика"},
    {"вторник", "история, ин.язык, физ-ра"},
    {"среда", "химия, физика, менеджмент"},
    {"четверг", "биология, экономика"},
    {"пятница", "экология, геометрия"},
    {"суббота", "военная кафедра"},
    {"воскресенье", "отдых"},
};

const Font labelFont{"MS Sans Serif", 18, true};
const common::Look plain{.back = common::colors::yellow, .font = labelFont};
const common::Look framed{
    .back = common::colors::yellow, .font = labelFont, .border = true, .centered = true};

} // namespace

ScheduleWindow::ScheduleWindow()
    : LookupWindow({.name = "Form1",
                    .caption = "Расписание уроков",
                    .client = {60, 405, 4680, 3135},
                    .back = 0x00FFFFC0,
                    .systemPlacesWindow = true},
                   days)
{
    auto *command1 =
        button("Command1", "Выход", {6360, 5040, 4095, 1335}, {.font = Font{"MS Sans Serif", 18}});
    auto *list1 = listBox("List1", {480, 3600, 3735, 645});
    auto *label3 = label("Label3", "Label3", {480, 5160, 3735, 1215}, plain);
    auto *label2 = label("Label2", "Введите день недели", {2640, 1800, 5535, 1215}, framed);
    label("Label1", "Расписание уроков", {1320, 360, 8055, 975}, framed);

    label2->setBuddy(list1); // the prompt, until it shows the chosen day
    list1->setAccessibleName("Дни недели");
    label3->setAccessibleName("Уроки");
    setTabOrder({list1, command1});
    wire({.list = list1, .selectedItem = label2, .lookedUp = label3, .exit = command1});
}

} // namespace lookups

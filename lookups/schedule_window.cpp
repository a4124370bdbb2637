/*
 * Supplies the weekday table, the form's look and the layout for the timetable, and leaves the
 * behaviour to LookupWindow. Unlike a window with a separate label for the selected item, this one
 * gives its prompt that role, so the first selection overwrites the prompt's text for good.
 */
#include "schedule_window.h"

#include <QLabel>

namespace lookups {

using common::Font;

namespace {

// Rows are found by index alone, so position 0 is "понедельник" and 6 is "воскресенье". The window
// refers to this array without copying it, so it must live as long as the window.
const Entry days[] = {
    {"понедельник", "математика, физика, информатика"},
    {"вторник", "история, ин.язык, физ-ра"},
    {"среда", "химия, физика, менеджмент"},
    {"четверг", "биология, экономика"},
    {"пятница", "экология, геометрия"},
    {"суббота", "военная кафедра"},
    {"воскресенье", "отдых"},
};

// The last argument makes the labels bold; the exit button's own font leaves it out.
const Font labelFont{"MS Sans Serif", 18, true};
const common::ControlLook plain{.back = common::colors::yellow, .font = labelFont};
const common::ControlLook framed{
    .back = common::colors::yellow, .font = labelFont, .border = true, .centered = true};

// The list of weekdays, the prompt that shows the chosen day and the day's lessons.
LookupControls layOut(common::Form &form)
{
    auto *exitButton =
        form.button("Command1", "Выход", {6360, 5040, 4095, 1335}, {.font = Font{"MS Sans Serif", 18}});
    auto *dayList = form.listBox("List1", {480, 3600, 3735, 645});
    auto *lessonsLabel = form.label("Label3", "Label3", {480, 5160, 3735, 1215}, plain);
    auto *promptLabel = form.label("Label2", "Введите день недели", {2640, 1800, 5535, 1215}, framed);
    form.label("Label1", "Расписание уроков", {1320, 360, 8055, 975}, framed);

    promptLabel->setBuddy(dayList); // the prompt, until it shows the chosen day
    dayList->setAccessibleName("Дни недели");
    lessonsLabel->setAccessibleDescription("Уроки");
    // The list comes first and has the focus at start, so an arrow key selects a day at once.
    form.setTabOrder({dayList, exitButton});
    return {.itemsList = *dayList,
            .selectedItemLabel = *promptLabel,
            .lookedUpLabel = *lessonsLabel,
            .exitButton = *exitButton};
}

} // namespace

ScheduleWindow::ScheduleWindow()
    : LookupWindow({.name = "Form1",
                    .caption = "Расписание уроков",
                    .client = {60, 405, 4680, 3135},
                    .back = common::colors::paleCyan,
                    .systemPlacesWindow = true},
                   days, layOut)
{
}

} // namespace lookups

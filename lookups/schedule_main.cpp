/*
 * Starts the timetable from a factory, as widgets need an existing QApplication.
 */
#include "program.h"
#include "schedule_window.h"

int main(int argc, char **argv)
{
    return common::runProgram(argc, argv, {"Расписание", "raspisanie"},
                              [] { return std::make_unique<lookups::ScheduleWindow>(); });
}

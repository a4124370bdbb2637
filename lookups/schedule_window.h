#pragma once

#include "lookup_window.h"

namespace lookups {

// Расписание: a list of weekdays; the selected day replaces the prompt and its lessons are shown.
class ScheduleWindow : public LookupWindow {
    Q_OBJECT
public:
    ScheduleWindow();
};

} // namespace lookups

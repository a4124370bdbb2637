#pragma once

#include "lookup_window.h"

namespace lookups {

// Полиглотик: a list of countries; the selected one is shown with its greeting.
class GreetingsWindow : public LookupWindow {
    Q_OBJECT
public:
    GreetingsWindow();
};

} // namespace lookups

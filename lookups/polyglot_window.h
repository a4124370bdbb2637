#pragma once

#include "lookup_window.h"

namespace lookups {

// Полиглотик: a list of countries; the selected one is shown with its greeting.
class PolyglotWindow : public LookupWindow {
    Q_OBJECT
public:
    PolyglotWindow();
};

} // namespace lookups

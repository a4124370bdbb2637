#pragma once

#include "form.h"

namespace welcome {

// Реклама: a static banner naming the firm and its products, with a dividing line and two
// cross-hatched shapes. Nothing in it changes; its one button ends the program.
class WelcomeWindow : public common::Form {
    Q_OBJECT
public:
    WelcomeWindow();
};

} // namespace welcome

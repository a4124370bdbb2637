#pragma once

#include "form.h"

namespace greeting {

// привет: one button puts a greeting into the text box, another replaces it with one space.
class GreetingWindow : public common::Form {
    Q_OBJECT
public:
    GreetingWindow();

private:
    void showGreeting();
    void clearGreeting();

    common::TextBox *greetingBox = nullptr;
};

} // namespace greeting

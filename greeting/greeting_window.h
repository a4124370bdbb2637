#pragma once

#include "form.h"

namespace greeting {

// привет: one button puts a greeting into the text box, another replaces it with one space.
class GreetingWindow : public common::Form {
    Q_OBJECT
public:
    GreetingWindow();

private:
    void onCommand1Click();
    void onCommand2Click();

    common::TextBox *greeting = nullptr;
};

} // namespace greeting

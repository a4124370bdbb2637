#pragma once

#include "form.h"

namespace quadratic {

// Решение: three coefficient boxes, the "РЕЗУЛЬТАТ" button and the two result boxes. Most of
// the controls lie beyond the small client area and show when the window is enlarged.
class SolverWindow : public common::Form {
    Q_OBJECT
public:
    SolverWindow();

private:
    void onCommand1Click();

    common::TextBox *text1;
    common::TextBox *text2;
    common::TextBox *text3;
    common::TextBox *text4;
    common::TextBox *text5;
};

} // namespace quadratic

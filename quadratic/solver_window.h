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
    void showRoots();

    common::TextBox *aBox;
    common::TextBox *bBox;
    common::TextBox *cBox;
    common::TextBox *x1Box;
    common::TextBox *x2Box;
};

} // namespace quadratic

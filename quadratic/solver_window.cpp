/*
 * Builds the form and connects its button to the solver. The constructor creates the controls,
 * pairs labels with boxes, sets the focus order and wires the click. Each click then sends the
 * three raw texts through solve and ends in either a message or two refreshed result boxes.
 * Nothing is kept between clicks except the texts in the boxes.
 */
#include "solver_window.h"

#include "announcement.h"
#include "services.h"
#include "solver.h"

#include <QLabel>
#include <QPushButton>

namespace quadratic {

using common::Font;
namespace colors = common::colors;

namespace {
const Font boxFont{"MS Sans Serif", 13.5};
const Font letterFont{"MS Sans Serif", 18, true};
} // namespace

// "уранения" in the caption and "коэффециентам" in the prompt are the window's own spellings:
// keep them.
SolverWindow::SolverWindow()
    : Form({.name = "Form1",
            .caption = "решение квадратного уранения",
            .client = {60, 405, 4680, 3135},
            .back = colors::menuText,
            .systemPlacesWindow = true})
{
    // Places and sizes come out at 15 units to a pixel: the button's 4680, 5400 lands at 312, 360.
    x2Box = textBox("Text5", "", {10920, 3360, 1935, 975}, {.font = boxFont});
    x1Box = textBox("Text4", "", {10920, 1800, 1935, 975}, {.font = boxFont});
    auto *solveButton = button("Command1", "РЕЗУЛЬТАТ", {4680, 5400, 5295, 1215});
    cBox = textBox("Text3", "", {4320, 3240, 1695, 855}, {.font = boxFont});
    bBox = textBox("Text2", "", {4320, 1920, 1695, 855}, {.font = boxFont});
    aBox = textBox("Text1", "", {4320, 600, 1695, 855}, {.font = boxFont});
    label("Label6", "Введите 3 числа равные коэффециентам квадратного уравнения и нажмите РЕЗУЛЬТАТ",
          {7080, 240, 4335, 975});
    auto *x2Label = label("Label5", "X2=", {7920, 3360, 2175, 975}, {.font = letterFont});
    auto *x1Label = label("Label4", "X1=", {7920, 1800, 2175, 975}, {.font = letterFont});
    auto *cLabel = label("Label3", "C=", {1320, 3240, 2295, 855}, {.font = letterFont});
    auto *bLabel = label("Label2", "B=", {1320, 1920, 2295, 855}, {.font = letterFont});
    auto *aLabel = label("Label1", "A=", {1320, 600, 2295, 855}, {.font = letterFont});

    // The captions are terse Latin letters; screen readers hear what each box holds.
    nameBoxAfter(aLabel, aBox, "Коэффициент A");
    nameBoxAfter(bLabel, bBox, "Коэффициент B");
    nameBoxAfter(cLabel, cBox, "Коэффициент C");
    nameBoxAfter(x1Label, x1Box, "Корень X1");
    nameBoxAfter(x2Label, x2Box, "Корень X2");
    // Set explicitly because the boxes are created in another order, X2 first.
    setTabOrder({aBox, bBox, cBox, solveButton, x1Box, x2Box});

    connect(solveButton, &QPushButton::clicked, this, &SolverWindow::showRoots);
}

void SolverWindow::showRoots()
{
    const Solution solution = solve(aBox->text(), bBox->text(), cBox->text());
    if (solution.fault) {
        common::messageBox(common::faultMessage(*solution.fault));
        // Leaves the earlier results in both boxes; the solution's own texts are empty on a fault.
        return;
    }
    x1Box->setText(solution.x1);
    x2Box->setText(solution.x2);
    // Comes last so that both boxes already hold the new texts.
    common::announce({x1Box, x2Box});
}

} // namespace quadratic

#include "solver_window.h"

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

SolverWindow::SolverWindow()
    : Form({.name = "Form1",
            .caption = "решение квадратного уранения",
            .client = {60, 405, 4680, 3135},
            .back = colors::menuText,
            .systemPlacesWindow = true})
{
    text5 = textBox("Text5", "", {10920, 3360, 1935, 975}, {.font = boxFont});
    text4 = textBox("Text4", "", {10920, 1800, 1935, 975}, {.font = boxFont});
    auto *command1 = button("Command1", "РЕЗУЛЬТАТ", {4680, 5400, 5295, 1215});
    text3 = textBox("Text3", "", {4320, 3240, 1695, 855}, {.font = boxFont});
    text2 = textBox("Text2", "", {4320, 1920, 1695, 855}, {.font = boxFont});
    text1 = textBox("Text1", "", {4320, 600, 1695, 855}, {.font = boxFont});
    label("Label6", "Введите 3 числа равные коэффециентам квадратного уравнения и нажмите РЕЗУЛЬТАТ",
          {7080, 240, 4335, 975});
    auto *label5 = label("Label5", "X2=", {7920, 3360, 2175, 975}, {.font = letterFont});
    auto *label4 = label("Label4", "X1=", {7920, 1800, 2175, 975}, {.font = letterFont});
    auto *label3 = label("Label3", "C=", {1320, 3240, 2295, 855}, {.font = letterFont});
    auto *label2 = label("Label2", "B=", {1320, 1920, 2295, 855}, {.font = letterFont});
    auto *label1 = label("Label1", "A=", {1320, 600, 2295, 855}, {.font = letterFont});

    nameBoxAfter(label1, text1);
    nameBoxAfter(label2, text2);
    nameBoxAfter(label3, text3);
    nameBoxAfter(label4, text4);
    nameBoxAfter(label5, text5);
    setTabOrder({text1, text2, text3, command1, text4, text5});

    connect(command1, &QPushButton::clicked, this, &SolverWindow::onCommand1Click);
}

void SolverWindow::onCommand1Click()
{
    const Solution solution = solve(text1->text(), text2->text(), text3->text());
    if (solution.fault) {
        common::messageBox(common::faultMessage(*solution.fault));
        return;
    }
    text4->setText(solution.x1);
    text5->setText(solution.x2);
}

} // namespace quadratic

/*
 * Builds the window of the calculator with sine, cosine and square root. layOut creates the
 * controls in twips, links labels to boxes, sets the tab order and fills the menus, then returns
 * the three boxes and seven operation buttons. The constructor just passes it on: the base class
 * calls it with the bare Form, while AdvancedCalculator itself is not yet constructed, and
 * connects the returned buttons.
 */
#include "advanced_window.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>

namespace calculators {

using common::Form;
namespace colors = common::colors;

namespace {

const QString helpText = QStringLiteral(
    "Продвинутый калькулятор. Есть функции: сложение(+), разность(-), умножение(*), деление(/), "
    "синус(Sin), косинус(Cos), квадратный корень, несколько вариантов расцветок.");

CalculatorControls layOut(Form &form)
{
    auto *squareRootButton = form.button("Command7", "Корень квадратный", {9360, 840, 1335, 555});
    auto *cosineButton = form.button("Command6", "Cos", {8040, 840, 1335, 555});
    auto *sineButton = form.button("Command5", "Sin", {6720, 840, 1335, 555});
    auto *resultBox = form.textBox("Результат", "", {2400, 3240, 8055, 495}, {.back = colors::paleCyan});
    auto *secondNumberBox =
        form.textBox("Число2", "", {2040, 2040, 8415, 495}, {.back = colors::tooltipBackground});
    // With a step of 1320 the signs stand at 1440, 2760, 4080 and 5400, and the sine button at
    // 6720 continues the same row.
    const SignButtons signs = addSignButtons(form, {1440, 840, 1335, 555}, 1320); // Command4 to Command1
    auto *firstNumberBox =
        form.textBox("Число1", "", {2040, 120, 8415, 495}, {.back = colors::tooltipBackground});
    form.line("Line1", {120, 2880}, {10560, 2880}, 7, colors::tooltipBackground);
    auto *resultLabel = form.label("Label3", "Результат", {0, 3240, 2295, 495}, {.font = captionFont});
    auto *secondLabel = form.label("Label2", "Число 2", {120, 2040, 1815, 495}, {.font = captionFont});
    auto *firstLabel = form.label("Label1", "Число 1", {120, 120, 1815, 495}, {.font = captionFont});

    // The box takes its accessible name from its label, so both must exist by now.
    Form::nameBoxAfter(firstLabel, firstNumberBox);
    Form::nameBoxAfter(secondLabel, secondNumberBox);
    Form::nameBoxAfter(resultLabel, resultBox);
    // The controls are created in another order than the user tabs through them, so the order is
    // set explicitly.
    form.setTabOrder({firstNumberBox, signs.addButton, signs.subtractButton, signs.multiplyButton,
                      signs.divideButton, secondNumberBox, resultBox, sineButton, cosineButton,
                      squareRootButton});

    QMenu *colours = form.menu("пункт_меню_Настройка_цвета", "Настройка цвета");
    addColourItems(form, form.subMenu(colours, "пункт_меню_Цветовая_схема", "Цветовая схема"), 5);
    addHelpMenu(form, helpText);

    // The base class connects just the buttons in this list, so a function button left out here
    // would do nothing when clicked.
    std::vector<OperationButton> operations = signs.operations();
    operations.insert(operations.end(), {{sineButton, Operation::Sine},
                                         {cosineButton, Operation::Cosine},
                                         {squareRootButton, Operation::SquareRoot}});
    return {.firstNumberBox = *firstNumberBox,
            .secondNumberBox = *secondNumberBox,
            .resultBox = *resultBox,
            .operations = std::move(operations)};
}

} // namespace

AdvancedCalculator::AdvancedCalculator()
    : CalculatorWindow({.name = "Калькулятор", .caption = "Арифмус", .client = {3840, 2025, 10725, 3945}},
                       layOut)
{
}

} // namespace calculators

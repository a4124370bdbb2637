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
    auto *squareRoot = form.button("Command7", "Корень квадратный", {9360, 840, 1335, 555});
    auto *cosine = form.button("Command6", "Cos", {8040, 840, 1335, 555});
    auto *sine = form.button("Command5", "Sin", {6720, 840, 1335, 555});
    auto *result = form.textBox("Результат", "", {2400, 3240, 8055, 495}, {.back = colors::paleCyan});
    auto *secondNumber =
        form.textBox("Число2", "", {2040, 2040, 8415, 495}, {.back = colors::tooltipBackground});
    auto *divide = form.button("Command4", "/", {5400, 840, 1335, 555}, {.font = operatorFont});
    auto *multiply = form.button("Command3", "*", {4080, 840, 1335, 555}, {.font = operatorFont});
    auto *subtract = form.button("Command2", "-", {2760, 840, 1335, 555}, {.font = operatorFont});
    auto *add = form.button("Command1", "+", {1440, 840, 1335, 555}, {.font = operatorFont});
    auto *firstNumber =
        form.textBox("Число1", "", {2040, 120, 8415, 495}, {.back = colors::tooltipBackground});
    form.line("Line1", {120, 2880}, {10560, 2880}, 7, colors::tooltipBackground);
    auto *resultLabel = form.label("Label3", "Результат", {0, 3240, 2295, 495}, {.font = captionFont});
    auto *secondLabel = form.label("Label2", "Число 2", {120, 2040, 1815, 495}, {.font = captionFont});
    auto *firstLabel = form.label("Label1", "Число 1", {120, 120, 1815, 495}, {.font = captionFont});

    Form::nameBoxAfter(firstLabel, firstNumber);
    Form::nameBoxAfter(secondLabel, secondNumber);
    Form::nameBoxAfter(resultLabel, result);
    form.setTabOrder(
        {firstNumber, add, subtract, multiply, divide, secondNumber, result, sine, cosine, squareRoot});

    QMenu *colours = form.menu("пункт_меню_Настройка_цвета", "Настройка цвета");
    addColourItems(form, form.subMenu(colours, "пункт_меню_Цветовая_схема", "Цветовая схема"), 5);
    addHelpMenu(form, helpText);

    return {.firstNumber = *firstNumber,
            .secondNumber = *secondNumber,
            .result = *result,
            .operations = {{add, Operation::Add},
                           {subtract, Operation::Subtract},
                           {multiply, Operation::Multiply},
                           {divide, Operation::Divide},
                           {sine, Operation::Sine},
                           {cosine, Operation::Cosine},
                           {squareRoot, Operation::SquareRoot}}};
}

} // namespace

AdvancedCalculator::AdvancedCalculator()
    : CalculatorWindow({.name = "Калькулятор", .caption = "Арифмус", .client = {3840, 2025, 10725, 3945}},
                       layOut)
{
}

} // namespace calculators

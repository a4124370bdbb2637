#include "simple_window.h"

#include <QLabel>
#include <QPushButton>

namespace calculators {

using common::Form;

namespace {

const QString helpText =
    QStringLiteral("Обычный калькулятор. Есть функции: сложение(+), разность(-), умножение(*), деление(/). "
                   "4 Варианта расцветки.");

CalculatorControls layOut(Form &form)
{
    auto *result = form.textBox("Результат", "", {2640, 2520, 4815, 495});
    auto *secondNumber = form.textBox("Число2", "", {2640, 1560, 4815, 495});
    auto *divide = form.button("Command4", "/", {6240, 840, 855, 495}, {.font = operatorFont});
    auto *multiply = form.button("Command3", "*", {5040, 840, 855, 495}, {.font = operatorFont});
    auto *subtract = form.button("Command2", "-", {3840, 840, 855, 495}, {.font = operatorFont});
    auto *add = form.button("Command1", "+", {2640, 840, 855, 495}, {.font = operatorFont});
    auto *firstNumber = form.textBox("Число1", "", {2640, 120, 4815, 495});
    form.line("Line1", {2640, 2280}, {7440, 2280}, 7);
    auto *resultLabel = form.label("Label3", "Результат", {240, 2520, 2295, 495}, {.font = captionFont});
    auto *secondLabel = form.label("Label2", "Число 2", {720, 1560, 1815, 495}, {.font = captionFont});
    auto *firstLabel = form.label("Label1", "Число 1", {720, 120, 1815, 495}, {.font = captionFont});

    Form::nameBoxAfter(firstLabel, firstNumber);
    Form::nameBoxAfter(secondLabel, secondNumber);
    Form::nameBoxAfter(resultLabel, result);
    form.setTabOrder({firstNumber, add, subtract, multiply, divide, secondNumber, result});

    addColourItems(form, form.menu("пункт_меню_Настройка_цвета", "Настройка цвета"), 4);
    addHelpMenu(form, helpText);

    return {.firstNumber = *firstNumber,
            .secondNumber = *secondNumber,
            .result = *result,
            .operations = {{add, Operation::Add},
                           {subtract, Operation::Subtract},
                           {multiply, Operation::Multiply},
                           {divide, Operation::Divide}}};
}

} // namespace

SimpleCalculator::SimpleCalculator()
    : CalculatorWindow({.name = "Калькулятор", .caption = "Арифмус", .client = {3840, 2025, 7590, 3210}},
                       layOut)
{
}

} // namespace calculators

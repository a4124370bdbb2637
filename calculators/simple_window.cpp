#include "simple_window.h"

#include <QLabel>
#include <QPushButton>

namespace calculators {

using common::Font;

namespace {
const Font operatorFont{"MS Sans Serif", 24, true};
const Font captionFont{"MS Sans Serif", 24};
const QString helpText =
    QStringLiteral("Обычный калькулятор. Есть функции: сложение(+), разность(-), умножение(*), деление(/). "
                   "4 Варианта расцветки.");
} // namespace

SimpleCalculator::SimpleCalculator()
    : CalculatorWindow({.name = "Калькулятор", .caption = "Арифмус", .client = {3840, 2025, 7590, 3210}})
{
    result = textBox("Результат", "", {2640, 2520, 4815, 495});
    number2 = textBox("Число2", "", {2640, 1560, 4815, 495});
    auto *divide = button("Command4", "/", {6240, 840, 855, 495}, {.font = operatorFont});
    auto *multiply = button("Command3", "*", {5040, 840, 855, 495}, {.font = operatorFont});
    auto *subtract = button("Command2", "-", {3840, 840, 855, 495}, {.font = operatorFont});
    auto *add = button("Command1", "+", {2640, 840, 855, 495}, {.font = operatorFont});
    number1 = textBox("Число1", "", {2640, 120, 4815, 495});
    line("Line1", {2640, 2280}, {7440, 2280}, 7);
    auto *label3 = label("Label3", "Результат", {240, 2520, 2295, 495}, {.font = captionFont});
    auto *label2 = label("Label2", "Число 2", {720, 1560, 1815, 495}, {.font = captionFont});
    auto *label1 = label("Label1", "Число 1", {720, 120, 1815, 495}, {.font = captionFont});

    // The operation buttons' captions are signs; their names say the operation, as the help does.
    add->setAccessibleName("Сложение");
    subtract->setAccessibleName("Разность");
    multiply->setAccessibleName("Умножение");
    divide->setAccessibleName("Деление");
    nameBoxAfter(label1, number1);
    nameBoxAfter(label2, number2);
    nameBoxAfter(label3, result);
    setTabOrder({number1, add, subtract, multiply, divide, number2, result});

    addColourItems(menu("пункт_меню_Настройка_цвета", "Настройка цвета"), 4);
    addHelpMenu(helpText);

    bind(add, Operation::Add);
    bind(subtract, Operation::Subtract);
    bind(multiply, Operation::Multiply);
    bind(divide, Operation::Divide);
}

} // namespace calculators

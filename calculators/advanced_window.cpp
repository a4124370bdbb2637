#include "advanced_window.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>

namespace calculators {

using common::Font;
using common::Rect;
namespace colors = common::colors;

namespace {
const Font operatorFont{"MS Sans Serif", 24, true};
const Font captionFont{"MS Sans Serif", 24};
const QString helpText = QStringLiteral(
    "Продвинутый калькулятор. Есть функции: сложение(+), разность(-), умножение(*), деление(/), "
    "синус(Sin), косинус(Cos), квадратный корень, несколько вариантов расцветок.");
} // namespace

AdvancedCalculator::AdvancedCalculator()
    : CalculatorWindow({.name = "Калькулятор", .caption = "Арифмус", .client = {3840, 2025, 10725, 3945}})
{
    auto *squareRoot = button("Command7", "Корень квадратный", {9360, 840, 1335, 555});
    auto *cosine = button("Command6", "Cos", {8040, 840, 1335, 555});
    auto *sine = button("Command5", "Sin", {6720, 840, 1335, 555});
    result = textBox("Результат", "", {2400, 3240, 8055, 495}, {.back = 0x00FFFFC0});
    number2 = textBox("Число2", "", {2040, 2040, 8415, 495}, {.back = colors::tooltipBackground});
    auto *divide = button("Command4", "/", {5400, 840, 1335, 555}, {.font = operatorFont});
    auto *multiply = button("Command3", "*", {4080, 840, 1335, 555}, {.font = operatorFont});
    auto *subtract = button("Command2", "-", {2760, 840, 1335, 555}, {.font = operatorFont});
    auto *add = button("Command1", "+", {1440, 840, 1335, 555}, {.font = operatorFont});
    number1 = textBox("Число1", "", {2040, 120, 8415, 495}, {.back = colors::tooltipBackground});
    line("Line1", {120, 2880}, {10560, 2880}, 7, colors::tooltipBackground);
    auto *label3 = label("Label3", "Результат", {0, 3240, 2295, 495}, {.font = captionFont});
    auto *label2 = label("Label2", "Число 2", {120, 2040, 1815, 495}, {.font = captionFont});
    auto *label1 = label("Label1", "Число 1", {120, 120, 1815, 495}, {.font = captionFont});

    // The operation buttons' captions are signs; their names say the operation, as the help does.
    add->setAccessibleName("Сложение");
    subtract->setAccessibleName("Разность");
    multiply->setAccessibleName("Умножение");
    divide->setAccessibleName("Деление");
    nameBoxAfter(label1, number1);
    nameBoxAfter(label2, number2);
    nameBoxAfter(label3, result);
    setTabOrder({number1, add, subtract, multiply, divide, number2, result, sine, cosine, squareRoot});

    QMenu *colours = menu("пункт_меню_Настройка_цвета", "Настройка цвета");
    addColourItems(subMenu(colours, "пункт_меню_Цветовая_схема", "Цветовая схема"), 5);
    addHelpMenu(helpText);

    bind(add, Operation::Add);
    bind(subtract, Operation::Subtract);
    bind(multiply, Operation::Multiply);
    bind(divide, Operation::Divide);
    bind(sine, Operation::Sine);
    bind(cosine, Operation::Cosine);
    bind(squareRoot, Operation::SquareRoot);
}

} // namespace calculators

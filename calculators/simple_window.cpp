/*
 * Builds the window of the four-operation calculator. layOut places the controls, names the boxes
 * after their labels, sets the tab order and adds the menus; the base class constructor calls it
 * and connects the sign buttons it returns.
 */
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
    auto *resultBox = form.textBox("Результат", "", {2640, 2520, 4815, 495});
    auto *secondNumberBox = form.textBox("Число2", "", {2640, 1560, 4815, 495});
    // A step of 1200 against a width of 855 leaves gaps of 345 twips; the signs stand at 2640,
    // 3840, 5040 and 6240.
    const SignButtons signs = addSignButtons(form, {2640, 840, 855, 495}, 1200); // Command4 to Command1
    auto *firstNumberBox = form.textBox("Число1", "", {2640, 120, 4815, 495});
    form.line("Line1", {2640, 2280}, {7440, 2280}, 7);
    auto *resultLabel = form.label("Label3", "Результат", {240, 2520, 2295, 495}, {.font = captionFont});
    auto *secondLabel = form.label("Label2", "Число 2", {720, 1560, 1815, 495}, {.font = captionFont});
    auto *firstLabel = form.label("Label1", "Число 1", {720, 120, 1815, 495}, {.font = captionFont});

    Form::nameBoxAfter(firstLabel, firstNumberBox);
    Form::nameBoxAfter(secondLabel, secondNumberBox);
    Form::nameBoxAfter(resultLabel, resultBox);
    // Focus goes from the first number through the signs to the second number, unlike the order of
    // creation above.
    form.setTabOrder({firstNumberBox, signs.addButton, signs.subtractButton, signs.multiplyButton,
                      signs.divideButton, secondNumberBox, resultBox});

    // 4 stops before black; the colours sit directly in this menu, with no submenu between.
    addColourItems(form, form.menu("пункт_меню_Настройка_цвета", "Настройка цвета"), 4);
    addHelpMenu(form, helpText);

    return {.firstNumberBox = *firstNumberBox,
            .secondNumberBox = *secondNumberBox,
            .resultBox = *resultBox,
            .operations = signs.operations()};
}

} // namespace

SimpleCalculator::SimpleCalculator()
    : CalculatorWindow({.name = "Калькулятор", .caption = "Арифмус", .client = {3840, 2025, 7590, 3210}},
                       layOut)
{
}

} // namespace calculators

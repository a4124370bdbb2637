#include "calculator.h"

#include "services.h"

#include <QMenu>
#include <QPushButton>

#include <cmath>
#include <span>

namespace calculators {
namespace {

struct ColourItem {
    const char *name;
    const char *caption;
    common::StoredColor color;
};

constexpr ColourItem colourItems[] = {
    {"пункт_меню_Синий", "Синий", common::colors::blue},
    {"пункт_меню_Красный", "Красный", common::colors::red},
    {"пункт_меню_Зелёный", "Зелёный", common::colors::green},
    {"пункт_меню_Желтый", "Жёлтый", common::colors::yellow},
    {"пункт_меню_Чёрный", "Чёрный", common::colors::black},
};

// What a screen reader says for the buttons whose captions are signs, as the help text names them.
QString spokenName(Operation operation)
{
    switch (operation) {
    case Operation::Add:
        return QStringLiteral("Сложение");
    case Operation::Subtract:
        return QStringLiteral("Разность");
    case Operation::Multiply:
        return QStringLiteral("Умножение");
    case Operation::Divide:
        return QStringLiteral("Деление");
    case Operation::Sine:
    case Operation::Cosine:
    case Operation::SquareRoot:
        return {}; // their captions are their names
    }
    Q_UNREACHABLE();
}

const QString aboutText = QStringLiteral("Программа создана Ломтарским");
const QString partingText = QStringLiteral("А теперь считайте в уме!");

} // namespace

common::Outcome calculate(Operation operation, QStringView firstText, QStringView secondText)
{
    const bool usesSecond = operation == Operation::Add || operation == Operation::Subtract
                            || operation == Operation::Multiply || operation == Operation::Divide;
    const std::optional<double> second = usesSecond ? common::parseLeadingNumber(secondText) : 0.0;
    const std::optional<double> first = common::parseLeadingNumber(firstText);
    if (!first || !second)
        return {0, common::MathFault::Overflow};
    const double a = *first;
    const double b = *second;

    switch (operation) {
    case Operation::Add:
        return common::Outcome::of(a + b);
    case Operation::Subtract:
        return common::Outcome::of(a - b);
    case Operation::Multiply:
        return common::Outcome::of(a * b);
    case Operation::Divide:
        return common::quotient(a, b);
    case Operation::Sine:
    case Operation::Cosine: {
        const common::Outcome radians = common::Outcome::of(a * 3.14159 / 180);
        if (!radians)
            return radians;
        return {operation == Operation::Sine ? std::sin(radians.value) : std::cos(radians.value),
                std::nullopt};
    }
    case Operation::SquareRoot:
        return common::squareRoot(a);
    }
    Q_UNREACHABLE();
}

CalculatorWindow::CalculatorWindow(const common::FormLook &look, LayOut layOut)
    : common::Form(look), controls_(layOut(*this))
{
    for (const OperationButton &entry : controls_.operations) {
        if (const QString name = spokenName(entry.operation); !name.isEmpty())
            entry.button->setAccessibleName(name);
        connect(entry.button, &QPushButton::clicked, this,
                [this, operation = entry.operation] { runOperation(operation); });
    }
}

void CalculatorWindow::runOperation(Operation operation)
{
    const common::Outcome outcome =
        calculate(operation, controls_.firstNumber.text(), controls_.secondNumber.text());
    if (outcome)
        controls_.result.setText(common::numberText(outcome.value));
    else
        common::messageBox(common::faultMessage(*outcome.fault));
}

void addColourItems(common::Form &form, QMenu *menu, int count)
{
    for (const ColourItem &item : std::span(colourItems).first(count))
        form.menuItem(menu, item.name, item.caption,
                      [&form, color = item.color] { form.setBackColor(color); });
}

void addHelpMenu(common::Form &form, const QString &helpText)
{
    QMenu *help = form.menu("пункт_меню_Справка", "Справка");
    form.menuItem(help, "пункт_меню_О_программе", "О программе", [] { common::messageBox(aboutText); });
    form.menuItem(help, "пункт_меню_Помощь", "Помощь", [helpText] { common::messageBox(helpText); });
}

void CalculatorWindow::onTerminate() { common::messageBox(partingText); }

} // namespace calculators

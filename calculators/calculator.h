#pragma once

#include "form.h"
#include "numbers.h"

#include <QStringView>

class QMenu;
class QPushButton;

namespace calculators {

enum class Operation { Add, Subtract, Multiply, Divide, Sine, Cosine, SquareRoot };

// One press of an operation button: the first and second numbers read from their texts with the
// leading-number parse, then combined. Sine, cosine and the square root use the first number
// alone; angles are in degrees, turned into radians with the constant 3.14159.
common::Outcome calculate(Operation operation, QStringView firstText, QStringView secondText);

// What both calculators share: the three number boxes, the operation handler, the colour items,
// the about item and the parting message. Each program lays out its own window.
class CalculatorWindow : public common::Form {
    Q_OBJECT
public:
    using common::Form::Form;
    void onTerminate() override;

protected:
    void runOperation(Operation operation);
    void bind(QPushButton *button, Operation operation);
    // Adds the first `count` colour items (blue, red, green, yellow, black) to a menu.
    void addColourItems(QMenu *menu, int count);
    void addHelpMenu(const QString &helpText);

    common::TextBox *number1 = nullptr;
    common::TextBox *number2 = nullptr;
    common::TextBox *result = nullptr;
};

} // namespace calculators

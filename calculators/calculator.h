#pragma once

#include "form.h"
#include "numbers.h"

#include <QStringView>

#include <vector>

class QMenu;
class QPushButton;

namespace calculators {

enum class Operation { Add, Subtract, Multiply, Divide, Sine, Cosine, SquareRoot };

// One press of an operation button: the first and second numbers read from their texts with the
// leading-number parse, then combined. Sine, cosine and the square root use the first number
// alone; angles are in degrees, turned into radians with the constant 3.14159.
common::Outcome calculate(Operation operation, QStringView firstText, QStringView secondText);

// The fonts both calculators store: the operation signs' and the labels'.
inline const common::Font operatorFont{"MS Sans Serif", 24, true};
inline const common::Font captionFont{"MS Sans Serif", 24};

// A button that runs an operation.
struct OperationButton {
    QPushButton *button;
    Operation operation;
};

// The controls the calculators' behaviour works on.
struct CalculatorControls {
    common::TextBox &firstNumber;
    common::TextBox &secondNumber;
    common::TextBox &result;
    std::vector<OperationButton> operations;
};

// Adds the first `count` colour items (blue, red, green, yellow, black) to a menu of a form.
void addColourItems(common::Form &form, QMenu *menu, int count);
// Adds the help menu with the about item and the program's help text.
void addHelpMenu(common::Form &form, const QString &helpText);

// What both calculators share: the operation handler and the parting message. Each program lays
// out its own window, with the colour and help menus above, in a function it hands to the
// constructor, which returns the controls that take part.
class CalculatorWindow : public common::Form {
    Q_OBJECT
public:
    using LayOut = CalculatorControls (*)(common::Form &form);

    void onTerminate() override;

protected:
    CalculatorWindow(const common::FormLook &look, LayOut layOut);

private:
    void runOperation(Operation operation);

    CalculatorControls controls_;
};

} // namespace calculators

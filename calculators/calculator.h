#pragma once

#include "calculation.h"
#include "form.h"

#include <vector>

class QMenu;
class QPushButton;

namespace calculators {

// The font of the labels both calculators store.
inline const common::Font captionFont{"MS Sans Serif", 24};

// A button that runs an operation.
struct OperationButton {
    QPushButton *button;
    Operation operation;
};

// The four sign buttons both calculators have, from "+" (Command1) to "/" (Command4).
struct SignButtons {
    QPushButton *addButton;
    QPushButton *subtractButton;
    QPushButton *multiplyButton;
    QPushButton *divideButton;

    std::vector<OperationButton> operations() const;
};

// Lays out the sign buttons in a row from right to left, Command4 first as stored: "+" at
// `leftmost`, each next one `step` twips further right.
SignButtons addSignButtons(common::Form &form, common::Rect leftmost, int step);

// The controls the calculators' behaviour works on.
struct CalculatorControls {
    common::TextBox &firstNumberBox;
    common::TextBox &secondNumberBox;
    common::TextBox &resultBox;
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

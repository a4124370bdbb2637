/*
 * Carries out what the calculator windows have in common: a click on an operation button reads the
 * number boxes, runs calculate and either writes the result or shows the fault in a message box.
 * The constructor takes the controls from the program's layout function and connects each listed
 * button. The helper functions below are called from those layout functions to add the sign
 * buttons and the menus, before any button is connected.
 */
#include "calculator.h"

#include "announcement.h"
#include "services.h"

#include <QMenu>
#include <QPushButton>

#include <span>

namespace calculators {
namespace {

struct ColourItem {
    const char *name;
    const char *caption;
    common::StoredColor color;
};

// The order matters: callers take a prefix of this table, so a colour inserted in the middle would
// change what the four-colour program offers. The yellow item's object name is spelled with е, its
// caption with ё.
constexpr ColourItem colourItems[] = {
    {"пункт_меню_Синий", "Синий", common::colors::blue},
    {"пункт_меню_Красный", "Красный", common::colors::red},
    {"пункт_меню_Зелёный", "Зелёный", common::colors::green},
    {"пункт_меню_Желтый", "Жёлтый", common::colors::yellow},
    {"пункт_меню_Чёрный", "Чёрный", common::colors::black},
};

// What a screen reader says for the buttons whose captions are signs (a word for a name) or
// Latin words (kept as the name, which is what the user sees and says; the meaning follows).
struct Spoken {
    QString name{}; // empty: the caption
    QString description{};
};

Spoken spoken(Operation operation)
{
    switch (operation) {
    case Operation::Add:
        return {.name = QStringLiteral("Сложение")};
    case Operation::Subtract:
        return {.name = QStringLiteral("Разность")};
    case Operation::Multiply:
        return {.name = QStringLiteral("Умножение")};
    case Operation::Divide:
        return {.name = QStringLiteral("Деление")};
    case Operation::Sine:
        return {.description = QStringLiteral("синус угла в градусах")};
    case Operation::Cosine:
        return {.description = QStringLiteral("косинус угла в градусах")};
    case Operation::SquareRoot:
        return {}; // its caption says it all
    }
    Q_UNREACHABLE();
}

const common::Font operatorFont{"MS Sans Serif", 24, true};

const QString aboutText = QStringLiteral("Программа создана Ломтарским");
const QString partingText = QStringLiteral("А теперь считайте в уме!");

} // namespace

// The Form base is complete before layOut runs on it. controls_ holds references to the boxes that
// layOut made, so those boxes must live as long as the window uses them.
CalculatorWindow::CalculatorWindow(const common::FormLook &look, LayOut layOut)
    : common::Form(look), controls_(layOut(*this))
{
    for (const OperationButton &entry : controls_.operations) {
        const Spoken words = spoken(entry.operation);
        if (!words.name.isEmpty())
            entry.button->setAccessibleName(words.name);
        entry.button->setAccessibleDescription(words.description);
        connect(entry.button, &QPushButton::clicked, this,
                [this, operation = entry.operation] { runOperation(operation); });
    }
}

void CalculatorWindow::runOperation(Operation operation)
{
    const common::Outcome outcome =
        calculate(operation, controls_.firstNumberBox.text(), controls_.secondNumberBox.text());
    if (outcome) {
        controls_.resultBox.setText(common::numberText(outcome.value));
        common::announce({&controls_.resultBox});
    } else {
        // On a fault the result box is left as it was, so an earlier result stays there.
        common::messageBox(common::faultMessage(*outcome.fault));
    }
}

std::vector<OperationButton> SignButtons::operations() const
{
    return {{addButton, Operation::Add},
            {subtractButton, Operation::Subtract},
            {multiplyButton, Operation::Multiply},
            {divideButton, Operation::Divide}};
}

SignButtons addSignButtons(common::Form &form, common::Rect leftmost, int step)
{
    // index counts steps from "+": with leftmost at 2640 and a step of 1200, place(3) puts "/" at
    // 6240.
    auto place = [&](int index) {
        return common::Rect{leftmost.left + index * step, leftmost.top, leftmost.width, leftmost.height};
    };
    const common::ControlLook look{.font = operatorFont};
    SignButtons signs{};
    signs.divideButton = form.button("Command4", "/", place(3), look);
    signs.multiplyButton = form.button("Command3", "*", place(2), look);
    signs.subtractButton = form.button("Command2", "-", place(1), look);
    signs.addButton = form.button("Command1", "+", place(0), look);
    return signs;
}

void addColourItems(common::Form &form, QMenu *menu, int count)
{
    // first(count) needs count to be at most 5, the size of the table. Each handler keeps a
    // reference to the form, so the form must outlive the menu items.
    for (const ColourItem &item : std::span(colourItems).first(count))
        form.menuItem(menu, item.name, item.caption,
                      [&form, color = item.color] { form.setBackColor(color); });
}

void addHelpMenu(common::Form &form, const QString &helpText)
{
    QMenu *help = form.menu("пункт_меню_Справка", "Справка");
    form.menuItem(help, "пункт_меню_О_программе", "О программе", [] { common::messageBox(aboutText); });
    // The text is captured by copy, since the handler runs long after this call and its reference
    // parameter have ended.
    form.menuItem(help, "пункт_меню_Помощь", "Помощь", [helpText] { common::messageBox(helpText); });
}

void CalculatorWindow::onTerminate()
{
    if (!endingSession()) // nobody may be there to read it when the session ends
        common::messageBox(partingText);
}

} // namespace calculators

#pragma once

#include "form.h"

#include <QString>

#include <optional>
#include <span>

class QLabel;
class QPushButton;

namespace lookups {

// One row of a lookup table: the list item and the text looked up for its position.
struct Entry {
    QString item;
    QString text;
};

using Table = std::span<const Entry>;

// The text for a list position, chosen by the position alone; none outside the table.
std::optional<QString> lookUp(Table table, int position);

// The controls a lookup window's behaviour works on.
struct LookupControls {
    common::ListBox &itemsList;
    QLabel &selectedItemLabel; // shows the selected item's text
    QLabel &lookedUpLabel;     // shows the text of the selected row
    QPushButton &exitButton;
};

// A window with a fixed list filled at Load from a table. Selecting an item writes the item's
// text into one label and the text of its row into another; "Выход" ends the program. Each
// program lays out its own controls in a function it hands to the constructor, which returns the
// four that take part.
class LookupWindow : public common::Form {
    Q_OBJECT
public:
    using LayOut = LookupControls (*)(common::Form &form);

    void onLoad() override;

protected:
    LookupWindow(const common::FormLook &look, Table table, LayOut layOut);

private:
    void showSelection();

    Table table_;
    LookupControls controls_;
};

} // namespace lookups

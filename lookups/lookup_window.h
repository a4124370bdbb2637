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

// A window with a fixed list filled at Load from a table. Selecting an item writes the item's
// text into one label and the text of its row into another; "Выход" ends the program. Each
// program lays out its own controls and hands the four that take part to wire().
class LookupWindow : public common::Form {
    Q_OBJECT
public:
    void onLoad() override;

protected:
    struct Controls {
        common::ListBox *list = nullptr;
        QLabel *selectedItem = nullptr; // shows the selected item's text
        QLabel *lookedUp = nullptr;     // shows the text of the selected row
        QPushButton *exit = nullptr;
    };

    LookupWindow(const common::FormLook &look, Table table);
    void wire(const Controls &controls);

private:
    void onList1Click();
    void onCommand1Click();

    Table table_;
    Controls controls_;
};

} // namespace lookups

/*
 * Joins a table to a list by position: onLoad adds the items in table order, and showSelection
 * uses the list's index to find the row again. Sorting the list or adding items elsewhere would
 * break that match.
 */
#include "lookup_window.h"

#include "announcement.h"
#include "services.h"

#include <QLabel>
#include <QPushButton>

namespace lookups {

std::optional<QString> lookUp(Table table, int position)
{
    if (position < 0 || std::size_t(position) >= table.size())
        return std::nullopt;
    return table[std::size_t(position)].text;
}

// The base form is complete before layOut runs, so layOut can create controls on it.
LookupWindow::LookupWindow(const common::FormLook &look, Table table, LayOut layOut)
    : common::Form(look), table_(table), controls_(layOut(*this))
{
    connect(&controls_.itemsList, &common::ListBox::click, this, &LookupWindow::showSelection);
    connect(&controls_.exitButton, &QPushButton::clicked, this, &common::endProgram);
}

void LookupWindow::onLoad()
{
    for (const Entry &entry : table_)
        controls_.itemsList.addItem(entry.item);
}

void LookupWindow::showSelection()
{
    controls_.selectedItemLabel.setText(controls_.itemsList.text());
    // Without a row the earlier text stays, although the item label was just emptied.
    if (const std::optional<QString> text = lookUp(table_, controls_.itemsList.listIndex()))
        controls_.lookedUpLabel.setText(*text);
    common::announce({&controls_.selectedItemLabel, &controls_.lookedUpLabel});
}

} // namespace lookups

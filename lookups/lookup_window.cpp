#include "lookup_window.h"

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

LookupWindow::LookupWindow(const common::FormLook &look, Table table) : common::Form(look), table_(table) {}

void LookupWindow::wire(const Controls &controls)
{
    controls_ = controls;
    connect(controls.list, &common::ListBox::click, this, &LookupWindow::onList1Click);
    connect(controls.exit, &QPushButton::clicked, this, &LookupWindow::onCommand1Click);
}

void LookupWindow::onLoad()
{
    for (const Entry &entry : table_)
        controls_.list->addItem(entry.item);
}

void LookupWindow::onList1Click()
{
    controls_.selectedItem->setText(controls_.list->text());
    if (const std::optional<QString> text = lookUp(table_, controls_.list->listIndex()))
        controls_.lookedUp->setText(*text);
}

void LookupWindow::onCommand1Click() { common::endProgram(); }

} // namespace lookups

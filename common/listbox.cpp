#include "listbox.h"

#include <QScopedValueRollback>

namespace common {

ListBox::ListBox(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true); // long lists show without measuring every item
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected) {
                if (!quiet_ && !selected.isEmpty())
                    emit click();
            });
}

int ListBox::listIndex() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void ListBox::setListIndex(int position)
{
    if (position == listIndex())
        return;
    if (position < 0 || position >= count()) {
        clearSelectionSilently();
        return;
    }
    const QModelIndex index = model()->index(position, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

QString ListBox::text() const { return itemText(listIndex()); }

QString ListBox::itemText(int position) const
{
    const QListWidgetItem *entry = item(position);
    return entry ? entry->text() : QString();
}

QStringList ListBox::items() const
{
    QStringList texts;
    texts.reserve(count());
    for (int i = 0; i < count(); ++i)
        texts.append(item(i)->text());
    return texts;
}

void ListBox::addItem(const QString &text) { addItems({text}); }

void ListBox::addItems(const QStringList &texts)
{
    const QScopedValueRollback guard(quiet_, true);
    const bool hadSelection = listIndex() >= 0;
    QListWidget::addItems(texts);
    if (!hadSelection)
        clearSelectionSilently();
}

void ListBox::removeItem(int position)
{
    if (position < 0 || position >= count())
        return;
    const QScopedValueRollback guard(quiet_, true);
    const bool removesSelection = position == listIndex();
    delete takeItem(position);
    // Qt moves the current item to a neighbour; a removed selection leaves none instead.
    if (removesSelection)
        clearSelectionSilently();
}

void ListBox::clearSelectionSilently()
{
    const QScopedValueRollback guard(quiet_, true);
    selectionModel()->clear();
}

QItemSelectionModel::SelectionFlags ListBox::selectionCommand(const QModelIndex &index,
                                                              const QEvent *event) const
{
    // Clicks beside the items and Ctrl+click on the selected item would clear the selection.
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    const auto command = QListWidget::selectionCommand(index, event);
    if (command.testFlag(QItemSelectionModel::Deselect) || command.testFlag(QItemSelectionModel::Toggle))
        return QItemSelectionModel::NoUpdate;
    return command;
}

QModelIndex ListBox::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // With no current row Qt sends every key to the first item; End goes to the last one.
    if (!currentIndex().isValid() && action == MoveEnd && count() > 0)
        return model()->index(count() - 1, 0);
    return QListWidget::moveCursor(action, modifiers);
}

void ListBox::focusInEvent(QFocusEvent *event)
{
    // Qt's item views make the first row current on focus-in; keep no current row instead, so
    // the first arrow key selects the first item, as it would in a list the user never touched.
    const bool hadCurrent = currentIndex().isValid();
    QListWidget::focusInEvent(event);
    if (!hadCurrent && listIndex() < 0) {
        const QScopedValueRollback guard(quiet_, true);
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
}

} // namespace common

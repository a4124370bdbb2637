#include "listbox.h"

#include <QScopedValueRollback>

namespace common {

int ListBoxItems::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(texts_.size());
}

QVariant ListBoxItems::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == Qt::DisplayRole)
        return texts_.at(index.row());
    return {};
}

Qt::ItemFlags ListBoxItems::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}

void ListBoxItems::append(const QStringList &texts)
{
    if (texts.isEmpty())
        return;
    const int first = int(texts_.size());
    beginInsertRows({}, first, first + int(texts.size()) - 1);
    if (texts_.isEmpty())
        texts_ = texts; // shares the caller's list and strings
    else
        texts_.append(texts);
    endInsertRows();
}

void ListBoxItems::remove(int position)
{
    beginRemoveRows({}, position, position);
    texts_.removeAt(position);
    endRemoveRows();
}

ListBox::ListBox(QWidget *parent) : QListView(parent), items_(new ListBoxItems(this))
{
    setModel(items_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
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
    if (position < 0 || position >= listCount()) {
        clearSelectionSilently();
        return;
    }
    const QModelIndex index = items_->index(position, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

QString ListBox::text() const { return itemText(listIndex()); }

QString ListBox::itemText(int position) const
{
    const QStringList &texts = items_->texts();
    return position >= 0 && position < texts.size() ? texts.at(position) : QString();
}

void ListBox::addItem(const QString &text) { addItems({text}); }

void ListBox::addItems(const QStringList &texts)
{
    const QScopedValueRollback guard(quiet_, true);
    const bool hadSelection = listIndex() >= 0;
    items_->append(texts);
    if (!hadSelection)
        clearSelectionSilently();
}

void ListBox::removeItem(int position)
{
    if (position < 0 || position >= listCount())
        return;
    const QScopedValueRollback guard(quiet_, true);
    const bool removesSelection = position == listIndex();
    items_->remove(position);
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
    const auto command = QListView::selectionCommand(index, event);
    if (command.testFlag(QItemSelectionModel::Deselect) || command.testFlag(QItemSelectionModel::Toggle))
        return QItemSelectionModel::NoUpdate;
    return command;
}

QModelIndex ListBox::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // With no current row Qt sends every key to the first item; End goes to the last one.
    if (!currentIndex().isValid() && action == MoveEnd && listCount() > 0)
        return items_->index(listCount() - 1, 0);
    return QListView::moveCursor(action, modifiers);
}

void ListBox::focusInEvent(QFocusEvent *event)
{
    // Qt's item views make the first row current on focus-in; keep no current row instead, so
    // the first arrow key selects the first item, as it would in a list the user never touched.
    const bool hadCurrent = currentIndex().isValid();
    QListView::focusInEvent(event);
    if (!hadCurrent && listIndex() < 0) {
        const QScopedValueRollback guard(quiet_, true);
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
}

} // namespace common

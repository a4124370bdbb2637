/*
 * Holds the items of a list box as a flat Qt model and keeps at most one of them selected. Changes
 * to the rows go through the model's begin and end calls, so that the view and its selection
 * follow. While quiet_ is set, selection changes emit no click; adding, removing and clearing set
 * it, whereas setListIndex on an existing row leaves it alone and so clicks as a user's choice
 * does.
 */
#include "listbox.h"

#include <QScopedValueRollback>

namespace common {

namespace {
// The characters of an item that its row shows: more than any list box is wide.
constexpr qsizetype shownLength = 2000;
} // namespace

int ListBoxItems::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(lines_.size());
}

QVariant ListBoxItems::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // A row shows, measures and reads out the start of a very long text only: its end lies far
    // beyond the list's edge, and laying out megabytes of text would stall every repaint.
    if (role == Qt::DisplayRole)
        return lines_.at(index.row(), shownLength);
    return {};
}

Qt::ItemFlags ListBoxItems::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}

void ListBoxItems::append(const PackedLines &lines)
{
    // An empty insertion would announce a last row before the first, which Qt does not allow. With
    // 3 rows and 2 new ones, rows 3 to 4 are announced.
    if (lines.isEmpty())
        return;
    const int first = int(lines_.size());
    beginInsertRows({}, first, first + int(lines.size()) - 1);
    lines_.append(lines);
    endInsertRows();
}

// The position must exist; ListBox::removeItem checks it first.
void ListBoxItems::remove(int position)
{
    beginRemoveRows({}, position, position);
    lines_.removeAt(position);
    endRemoveRows();
}

ListBox::ListBox(QWidget *parent) : QListView(parent), items_(new ListBoxItems(this))
{
    setModel(items_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setVerticalScrollMode(ScrollPerItem);
    // Connected after setModel, which gives the view a new selection model. A change that only
    // deselects has an empty `selected` and emits nothing.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected) {
                if (!quiet_ && !selected.isEmpty())
                    emit click();
            });
    connect(items_, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int start) { showRemovedRows(start); });
}

int ListBox::listIndex() const
{
    // Asks for the selection, not the current index, since a row can be current without being
    // selected.
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void ListBox::setListIndex(int position)
{
    // Choosing the selected row again emits no second click.
    if (position == listIndex())
        return;
    if (!hasItemAt(position)) {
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
    return hasItemAt(position) ? items_->lines().at(position) : QString();
}

void ListBox::addItem(const QString &text) { addLines({text}); }

void ListBox::addItems(const QStringList &texts) { addLines(PackedLines(texts)); }

void ListBox::addLines(const PackedLines &lines)
{
    const QScopedValueRollback guard(quiet_, true);
    // Read before the rows go in, so that a selection arising from the insertion is cleared, while
    // an earlier one stays; appended rows do not shift its position.
    const bool hadSelection = listIndex() >= 0;
    items_->append(lines);
    if (!hadSelection)
        clearSelectionSilently();
}

void ListBox::removeItem(int position)
{
    if (!hasItemAt(position))
        return;
    const QScopedValueRollback guard(quiet_, true);
    // Must be read before the removal, after which the same position may name the neighbour that
    // moved up. Removing row 2 while row 5 is selected leaves the selection on the same item, now
    // row 4.
    const bool removesSelection = position == listIndex();
    items_->remove(position);
    // Qt moves the current item to a neighbour; a removed selection leaves none instead.
    if (removesSelection)
        clearSelectionSilently();
}

bool ListBox::hasItemAt(int position) const { return position >= 0 && position < listCount(); }

void ListBox::clearSelectionSilently()
{
    // The guard restores the earlier value, so a call from within addLines or removeItem leaves
    // quiet_ set until they return. clear() drops the current index as well as the selection.
    const QScopedValueRollback guard(quiet_, true);
    selectionModel()->clear();
}

} // namespace common

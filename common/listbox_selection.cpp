// How the user moves the selection and the current row, with the mouse, the keys and the focus,
// and what screen readers hear of it.
#include "listbox.h"

#include <QAccessible>
#include <QScopedValueRollback>
#include <QTimer>

#include "announcement.h"

#include <algorithm>

namespace common {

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

// The keys move as in Qt's list view of rows of one height; with no current row every key goes
// to the first item, and End to the last one.
QModelIndex ListBox::moveCursor(CursorAction action, Qt::KeyboardModifiers /*modifiers*/)
{
    const int count = listCount();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return items_->index(action == MoveEnd ? count - 1 : 0, 0);
    const int row = current.row();
    int target = row;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        target = row - 1;
        break;
    case MoveDown:
    case MoveNext:
        target = row + 1;
        break;
    case MoveHome:
        target = 0;
        break;
    case MoveEnd:
        target = count - 1;
        break;
    case MovePageUp:
        target = pageTarget(row, -1);
        break;
    case MovePageDown:
        target = pageTarget(row, 1);
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    return items_->index(std::clamp(target, 0, count - 1), 0);
}

// A page away keeps the row that was current in view: one row less than fits.
int ListBox::pageTarget(int row, int direction) const
{
    const int rowHeight = rowSize_.height();
    if (rowHeight <= 0)
        return row;
    if (rowHeight >= viewport()->height())
        return row + direction;
    return row + direction * (rowsInView() - 1);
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
    viewport()->update(); // the focus ring
    // Screen readers hear of the list itself once it has the focus, then of the row it is on.
    QTimer::singleShot(0, this, &ListBox::tellFocusedRow);
}

void ListBox::tellFocusedRow()
{
    if (!QAccessible::isActive() || !hasFocus())
        return;
    if (!currentIndex().isValid()) {
        announce(QStringLiteral("ничего не выбрано"));
        return;
    }
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(currentIndex().row());
    QAccessible::updateAccessibility(&event);
}

void ListBox::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

void ListBox::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    int first = rowAt(rect.top());
    int last = rowAt(rect.bottom());
    if (first < 0)
        first = last;
    if (last < 0)
        last = first;
    QItemSelection selection;
    if (first >= 0)
        selection.select(items_->index(std::min(first, last), 0), items_->index(std::max(first, last), 0));
    selectionModel()->select(selection, command);
}

// Screen readers hear of the current and selected row by its position, as from Qt's list view.
void ListBox::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): past QListView, whose per-row layout this replaces
    QAbstractItemView::currentChanged(current, previous);
    if (current.isValid() != previous.isValid())
        viewport()->update(); // the focus ring moves between the whole list and a row
}

void ListBox::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    if (QAccessible::isActive()) {
        for (const auto &[indexes, kind] : {std::pair{selected.indexes(), QAccessible::SelectionAdd},
                                            std::pair{deselected.indexes(), QAccessible::SelectionRemove}}) {
            if (indexes.isEmpty())
                continue;
            QAccessibleEvent event(this, kind);
            event.setChild(indexes.first().row());
            QAccessible::updateAccessibility(&event);
        }
    }
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): past QListView, whose per-row layout this replaces
    QAbstractItemView::selectionChanged(selected, deselected);
}

} // namespace common

// Where the rows lie: every row as tall and as wide as the last one, placed at its position times
// that height; hit tests, the scroll bars and scrolling to a row; and what an add or a removal
// lays out and repaints again.
#include "listbox.h"

#include <QScrollBar>

#include <algorithm>

namespace common {

int ListBox::rowTop(int row) const { return row * rowSize_.height() - verticalOffset(); }

int ListBox::rowAt(int y) const
{
    const int rowHeight = rowSize_.height();
    const int position = y + verticalOffset();
    if (rowHeight <= 0 || position < 0 || position / rowHeight >= listCount())
        return -1;
    return position / rowHeight;
}

int ListBox::rowsInView() const
{
    const int rowHeight = rowSize_.height();
    return rowHeight > 0 ? viewport()->height() / rowHeight : 0;
}

QSize ListBox::contentsExtent() const { return {rowSize_.width(), listCount() * rowSize_.height()}; }

QRect ListBox::visualRect(const QModelIndex &index) const
{
    const_cast<ListBox *>(this)->executeDelayedItemsLayout(); // rows added just now
    if (!index.isValid() || index.model() != items_ || rowSize_.height() <= 0)
        return {};
    // A row is as wide as the view, or as the last row when that is wider.
    return {-horizontalOffset(), rowTop(index.row()), std::max(rowSize_.width(), viewport()->width()),
            rowSize_.height()};
}

QModelIndex ListBox::indexAt(const QPoint &point) const
{
    const_cast<ListBox *>(this)->executeDelayedItemsLayout();
    const int row = rowAt(point.y());
    if (row < 0)
        return {};
    const QModelIndex index = items_->index(row, 0);
    return visualRect(index).contains(point) ? index : QModelIndex();
}

// The size of the last row is the size of every row.
QSize ListBox::lastRowSize() const
{
    const int count = listCount();
    if (count == 0)
        return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = viewport()->rect();
    const QModelIndex last = items_->index(count - 1, 0);
    return itemDelegateForIndex(last)->sizeHint(option, last);
}

void ListBox::doItemsLayout()
{
    rowSize_ = lastRowSize();
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): past QListView, whose per-row layout this replaces
    QAbstractItemView::doItemsLayout();
}

// Whether a new last row of this size leaves every row looking as it did: as tall as the rows,
// and, like the last row before it, no wider than the view, which every row then spans.
bool ListBox::keepsRowLook(QSize last) const
{
    const int width = viewport()->width();
    return last.isValid() && last.height() == rowSize_.height() && last.width() <= width
           && rowSize_.width() <= width;
}

// Rows added below the shown ones leave every shown row as it was while the rows keep their
// look: then only the scroll bars change, and the view is neither laid out nor repainted again.
void ListBox::rowsInserted(const QModelIndex &parent, int start, int end)
{
    executeDelayedItemsLayout();
    const bool belowShown = rowSize_.height() > 0 && rowTop(start) >= viewport()->height();
    if (const QSize last = lastRowSize(); belowShown && keepsRowLook(last)) {
        rowSize_ = last;
        updateGeometries();
        // NOLINTNEXTLINE(bugprone-parent-virtual-call): past QListView, which lays out every row again
        QAbstractItemView::rowsInserted(parent, start, end);
        return;
    }
    QListView::rowsInserted(parent, start, end);
}

void ListBox::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): past QListView, which lays out every row again
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
}

// Rows removed move the rows below them up: while the rows keep their look, those are repainted
// and the scroll bars follow, which moves the shown rows as a whole when the list was scrolled to
// its end. The row under the mouse shows as such, so with the mouse over the rows all of them
// are drawn again.
void ListBox::showRemovedRows(int start)
{
    executeDelayedItemsLayout();
    const QSize last = lastRowSize();
    if (!keepsRowLook(last) || viewport()->underMouse()) {
        scheduleDelayedItemsLayout();
        return;
    }
    rowSize_ = last;
    updateGeometries();
    const int top = std::max(0, rowTop(start));
    if (top < viewport()->height())
        viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
}

// How many items one page of the vertical scroll bar holds: all of them and one more when they fit.
int ListBox::rowsPerPage() const
{
    if (contentsExtent().height() <= viewport()->height())
        return listCount() + 1;
    return rowsInView();
}

// The vertical scroll bar counts items, the horizontal one pixels; a scroll bar shows only when
// the rows need it, also once the other one takes its room.
void ListBox::updateGeometries()
{
    if (geometry().isEmpty() || listCount() == 0 || rowSize_.height() <= 0) {
        horizontalScrollBar()->setRange(0, 0);
        verticalScrollBar()->setRange(0, 0);
    } else {
        const QSize contents = contentsExtent();
        const QSize room = contentsRect().marginsRemoved(viewportMargins()).size();
        const bool tall = contents.height() > room.height();
        const bool wide = contents.width() > room.width() - (tall ? verticalScrollBar()->width() : 0);
        horizontalScrollBar()->setSingleStep(rowSize_.width());
        horizontalScrollBar()->setPageStep(viewport()->width());
        horizontalScrollBar()->setRange(0, wide ? contents.width() - viewport()->width() : 0);
        const int page = rowsPerPage();
        verticalScrollBar()->setSingleStep(1);
        verticalScrollBar()->setPageStep(page);
        verticalScrollBar()->setRange(0, listCount() - page);
    }
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): past QListView, whose per-row layout this replaces
    QAbstractItemView::updateGeometries();
}

int ListBox::horizontalOffset() const { return horizontalScrollBar()->value(); }

int ListBox::verticalOffset() const { return verticalScrollBar()->value() * rowSize_.height(); }

void ListBox::scrollContentsBy(int dx, int dy)
{
    // NOLINTNEXTLINE(bugprone-parent-virtual-call): past QListView, whose per-row layout this replaces
    QAbstractItemView::scrollContentsBy(dx, dy * rowSize_.height());
}

// Scrolls by whole items: the row comes to the top when it lies above the view, to the bottom
// when below, and stays where it is when it is in view.
void ListBox::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    const QRect rect = visualRect(index);
    if (!rect.isValid())
        return;
    const QRect area = viewport()->rect();
    if (hint == EnsureVisible && area.contains(rect)) {
        viewport()->update(rect);
        return;
    }
    if (hint == EnsureVisible)
        hint = rect.top() < area.top()         ? PositionAtTop
               : rect.bottom() > area.bottom() ? PositionAtBottom
                                               : hint;
    const int row = index.row();
    const int shown = std::clamp(rowsInView(), 1, row + 1);
    int value = verticalScrollBar()->value();
    if (hint == PositionAtTop)
        value = row;
    else if (hint == PositionAtBottom)
        value = row - shown + 1;
    else if (hint == PositionAtCenter)
        value = row - shown / 2;
    verticalScrollBar()->setValue(value);
}

} // namespace common

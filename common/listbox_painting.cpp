// What the list draws: the rows in the damaged area, its own focus ring, and the region a change
// of selection repaints.
#include "listbox.h"

#include "controls.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace common {

// The style's own focus mark of a row tints the whole row, its text too, below a legible
// contrast; the list draws its focus ring instead: around the current row, or around the whole
// list while it has none (empty, or before the first selection).
void ListBox::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QModelIndex current = currentIndex();
    paintRows(painter, event->rect());
    if (hasFocus() || viewport()->hasFocus()) {
        const bool onSelection = current.isValid() && selectionModel()->isSelected(current);
        paintFocusRing(painter, current.isValid() ? visualRect(current) : viewport()->rect(),
                       palette().color(onSelection ? QPalette::Highlight : QPalette::Base),
                       palette().color(onSelection ? QPalette::HighlightedText : QPalette::Text));
    }
}

// Paints the rows in the area only, with the options Qt's list view gives them but the focus mark.
void ListBox::paintRows(QPainter &painter, const QRect &area) const
{
    const int first = rowAt(area.top());
    if (first < 0)
        return;
    const int bottom = rowAt(area.bottom());
    const int last = std::max(first, bottom < 0 ? listCount() - 1 : bottom);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state & ~QStyle::State_HasFocus;
    const QModelIndex hover =
        viewport()->underMouse() ? indexAt(viewport()->mapFromGlobal(QCursor::pos())) : QModelIndex();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = items_->index(row, 0);
        option.rect = visualRect(index);
        option.state = state;
        option.state.setFlag(QStyle::State_Selected, selectionModel()->isSelected(index));
        if (state & QStyle::State_Enabled)
            option.palette.setCurrentColorGroup(QPalette::Normal);
        option.state.setFlag(QStyle::State_MouseOver, index == hover);
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

QRegion ListBox::visualRegionForSelection(const QItemSelection &selection) const
{
    const int firstShown = verticalScrollBar()->value();
    const int lastShown = firstShown + rowsInView();
    QRegion region;
    for (const QItemSelectionRange &range : selection) {
        const int top = std::max(range.top(), firstShown);
        const int bottom = std::min({range.bottom(), lastShown, listCount() - 1});
        if (top <= bottom)
            region += visualRect(items_->index(top, 0)).united(visualRect(items_->index(bottom, 0)));
    }
    return region;
}

} // namespace common

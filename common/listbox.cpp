#include "listbox.h"

#include "controls.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <algorithm>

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
    if (lines.isEmpty())
        return;
    const int first = int(lines_.size());
    beginInsertRows({}, first, first + int(lines.size()) - 1);
    lines_.append(lines);
    endInsertRows();
}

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
    const PackedLines &lines = items_->lines();
    return position >= 0 && position < lines.size() ? lines.at(position) : QString();
}

void ListBox::addItem(const QString &text) { addLines({text}); }

void ListBox::addItems(const QStringList &texts) { addLines(PackedLines(texts)); }

void ListBox::addLines(const PackedLines &lines)
{
    const QScopedValueRollback guard(quiet_, true);
    const bool hadSelection = listIndex() >= 0;
    items_->append(lines);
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
    const int height = rowSize_.height();
    if (height <= 0)
        return row;
    if (height >= viewport()->height())
        return row + direction;
    return row + direction * (viewport()->height() / height - 1);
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
}

void ListBox::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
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
    const int height = rowSize_.height();
    const bool belowShown = height > 0 && start * height - verticalOffset() >= viewport()->height();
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
    const int top = std::max(0, start * rowSize_.height() - verticalOffset());
    if (top < viewport()->height())
        viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
}

QSize ListBox::contentsExtent() const { return {rowSize_.width(), listCount() * rowSize_.height()}; }

// How many items one page of the vertical scroll bar holds: all of them and one more when they fit.
int ListBox::rowsPerPage() const
{
    const int height = rowSize_.height();
    if (contentsExtent().height() <= viewport()->height())
        return listCount() + 1;
    return height > 0 ? viewport()->height() / height : 0;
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

QRect ListBox::visualRect(const QModelIndex &index) const
{
    const_cast<ListBox *>(this)->executeDelayedItemsLayout(); // rows added just now
    if (!index.isValid() || index.model() != items_ || rowSize_.height() <= 0)
        return {};
    // A row is as wide as the view, or as the last row when that is wider.
    return {-horizontalOffset(), index.row() * rowSize_.height() - verticalOffset(),
            std::max(rowSize_.width(), viewport()->width()), rowSize_.height()};
}

int ListBox::rowAt(int y) const
{
    const int height = rowSize_.height();
    const int position = y + verticalOffset();
    if (height <= 0 || position < 0 || position / height >= listCount())
        return -1;
    return position / height;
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
    const int shown = std::clamp(area.height() / rowSize_.height(), 1, row + 1);
    int value = verticalScrollBar()->value();
    if (hint == PositionAtTop)
        value = row;
    else if (hint == PositionAtBottom)
        value = row - shown + 1;
    else if (hint == PositionAtCenter)
        value = row - shown / 2;
    verticalScrollBar()->setValue(value);
}

// Paints the rows in the damaged area only, with the options Qt's list view gives them.
// The style's own focus mark of a row tints the whole row, its text too, below a legible
// contrast; the list draws its focus ring instead: around the current row, or around the whole
// list while it has none (empty, or before the first selection).
void ListBox::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QModelIndex current = currentIndex();
    if (const int first = rowAt(event->rect().top()); first >= 0) {
        const int last = std::max(first, rowAt(event->rect().bottom()) < 0 ? listCount() - 1
                                                                           : rowAt(event->rect().bottom()));
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const QStyle::State state = option.state & ~QStyle::State_HasFocus;
        const QModelIndex hover =
            viewport()->underMouse() ? indexAt(viewport()->mapFromGlobal(QCursor::pos())) : QModelIndex();
        const int widest = std::max(viewport()->width(), contentsExtent().width());
        for (int row = first; row <= last; ++row) {
            const QModelIndex index = items_->index(row, 0);
            option.rect = visualRect(index);
            option.rect.setWidth(std::min(widest, option.rect.width()));
            option.state = state;
            option.state.setFlag(QStyle::State_Selected, selectionModel()->isSelected(index));
            if (state & QStyle::State_Enabled)
                option.palette.setCurrentColorGroup(QPalette::Normal);
            option.state.setFlag(QStyle::State_MouseOver, index == hover);
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }
    if (hasFocus() || viewport()->hasFocus()) {
        const bool onSelection = current.isValid() && selectionModel()->isSelected(current);
        paintFocusRing(painter, current.isValid() ? visualRect(current) : viewport()->rect(),
                       palette().color(onSelection ? QPalette::HighlightedText : QPalette::Highlight));
    }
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

QRegion ListBox::visualRegionForSelection(const QItemSelection &selection) const
{
    const int firstShown = verticalScrollBar()->value();
    const int lastShown = firstShown + (rowSize_.height() > 0 ? viewport()->height() / rowSize_.height() : 0);
    QRegion region;
    for (const QItemSelectionRange &range : selection) {
        const int top = std::max(range.top(), firstShown);
        const int bottom = std::min({range.bottom(), lastShown, listCount() - 1});
        if (top <= bottom)
            region += visualRect(items_->index(top, 0)).united(visualRect(items_->index(bottom, 0)));
    }
    return region;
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

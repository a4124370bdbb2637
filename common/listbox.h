#pragma once

#include "packed_lines.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStringList>

class QPainter;

namespace common {

// The items of a list box, packed (see PackedLines) and decoded only for the rows drawn or asked
// for. A list handed over whole is shared rather than copied.
class ListBoxItems : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const PackedLines &lines() const { return lines_; }
    void append(const PackedLines &lines);
    void remove(int position);

private:
    PackedLines lines_;
};

// A list box with one selected item or none, driven through ListIndex, ListCount, Text, AddItem
// and RemoveItem, whose rows cost the same in a list of ten items and in one of a million: its
// rules are in docs/common.md#list-boxes. Items are changed only through these members; the
// view's model is not replaceable.
class ListBox : public QListView {
    Q_OBJECT
public:
    explicit ListBox(QWidget *parent = nullptr);

    int listIndex() const;           // -1 when nothing is selected
    void setListIndex(int position); // a position the list lacks clears the selection silently
    int listCount() const { return items_->rowCount(); }
    QString text() const; // the selected item's text, empty with no selection
    QString itemText(int position) const;
    QStringList items() const { return items_->lines().toStringList(); }
    const PackedLines &lines() const { return items_->lines(); } // the items without decoding them

    void addItem(const QString &text);
    void addItems(const QStringList &texts);
    void addLines(const PackedLines &lines);
    void removeItem(int position); // a position the list lacks is ignored

    // Rows, layout, scrolling and hit tests: listbox_geometry.cpp.
    void doItemsLayout() override;
    QRect visualRect(const QModelIndex &index) const override;
    QModelIndex indexAt(const QPoint &point) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

signals:
    void click();

protected:
    // Rows, layout, scrolling and hit tests: listbox_geometry.cpp.
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void updateGeometries() override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    void scrollContentsBy(int dx, int dy) override;

    // Painting: listbox_painting.cpp.
    void paintEvent(QPaintEvent *event) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;

    // Mouse, keys, focus and what screen readers hear of them: listbox_selection.cpp.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event) const override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    bool hasItemAt(int position) const;
    void clearSelectionSilently();
    void tellFocusedRow(); // the current row, or that none is selected, to screen readers

    int rowTop(int row) const; // a row's top in viewport coordinates
    int rowAt(int y) const;    // the row at a height in viewport coordinates, -1 beside the rows
    int rowsInView() const;    // how many whole rows the viewport holds
    int rowsPerPage() const;
    QSize contentsExtent() const;
    QSize lastRowSize() const;
    bool keepsRowLook(QSize last) const;
    void showRemovedRows(int start);

    void paintRows(QPainter &painter, const QRect &area) const;

    int pageTarget(int row, int direction) const;

    QSize rowSize_; // the last row's size, which every row takes

    ListBoxItems *items_; // a child of the view, so that it outlives the view's own clean-up
    bool quiet_ = false;  // true while the wrapper itself changes rows or selection
};

} // namespace common

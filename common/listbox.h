#pragma once

#include <QListWidget>

namespace common {

// A list box with one selected item or none, driven through ListIndex, ListCount, Text, AddItem
// and RemoveItem. click() is raised whenever the selection moves to another item: by the mouse,
// by the keyboard or by setListIndex(), inside that call. Adding, removing and receiving the
// focus never select anything and raise nothing; the mouse and keyboard never clear the
// selection. Use these members rather than QListWidget's own item functions, which bypass
// these rules.
class ListBox : public QListWidget {
    Q_OBJECT
public:
    explicit ListBox(QWidget *parent = nullptr);

    int listIndex() const;           // -1 when nothing is selected
    void setListIndex(int position); // a position the list lacks clears the selection silently
    int listCount() const { return count(); }
    QString text() const; // the selected item's text, empty with no selection
    QString itemText(int position) const;
    QStringList items() const;

    void addItem(const QString &text);
    void addItems(const QStringList &texts);
    void removeItem(int position); // a position the list lacks is ignored

signals:
    void click();

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event) const override;
    void focusInEvent(QFocusEvent *event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void clearSelectionSilently();

    bool quiet_ = false; // true while the wrapper itself changes rows or selection
};

} // namespace common

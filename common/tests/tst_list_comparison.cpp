/*
 * Drives a common::ListBox and a plain QListView through the same steps and compares a snapshot of
 * each. A data row gives the item count, the selected row, the keys to press, a row to scroll to
 * and whether the items are wide; the test applies these to one list, then to the other, and takes
 * both snapshots at the end. The plain view supplies the expected result, so the table holds
 * inputs only and a change of font or style needs no new numbers.
 */
#include "listbox.h"
#include "testsupport.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QTest>

namespace {

// Items wider than the view when `wide`.
QStringList numbered(int count, bool wide)
{
    QStringList items;
    for (int i = 0; i < count; ++i)
        items << QStringLiteral("Абонент %1").arg(i)
                     + (wide ? QStringLiteral(" с очень длинным именем") : QString());
    return items;
}

// What a user sees of a list: its pixels, how far it is scrolled and which row is current.
struct Shown {
    QImage pixels;
    int scrolled = 0;
    int current = -1;
};

// grab() renders the frame and scroll bars too, so a difference in those counts. With no current
// item currentIndex() is invalid and its row is -1.
Shown shown(QListView *view)
{
    return {view->grab().toImage(), view->verticalScrollBar()->value(), view->currentIndex().row()};
}

} // namespace

// The list box beside a plain QListView of the same items, size, style and palette, neither of
// them focused: after the same selection, keys and scrolling both show the same pixels, are
// scrolled as far and have the same current row.
class ListComparisonTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testing::setUpApplication(QStringLiteral("Списки")); }

    void listBoxShowsWhatQListViewShows_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected"); // -1: none
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("scrolledTo"); // a row brought into view, -1: none
        QTest::addColumn<bool>("wide");
        const QList<int> none;
        const int pageDown = Qt::Key_PageDown;
        const int pageUp = Qt::Key_PageUp;
        QTest::newRow("empty list") << 0 << -1 << none << -1 << false;
        QTest::newRow("short list") << 3 << -1 << none << -1 << false;
        QTest::newRow("short list, one selected") << 3 << 1 << none << -1 << false;
        QTest::newRow("list just filling the view") << 6 << -1 << none << -1 << false;
        QTest::newRow("long list") << 40 << -1 << none << -1 << false;
        QTest::newRow("long list, one selected") << 40 << 2 << none << -1 << false;
        QTest::newRow("long list, a row below brought into view") << 40 << -1 << none << 20 << false;
        QTest::newRow("long list, the last row brought into view") << 40 << -1 << none << 39 << false;
        // Parentheses make eight copies of the key; braces would make a list of the two numbers.
        // From row 0 the eight presses lead to row 8.
        QTest::newRow("long list, Down past the view")
            << 40 << 0 << QList<int>(8, Qt::Key_Down) << -1 << false;
        QTest::newRow("long list, End") << 40 << 0 << QList<int>{Qt::Key_End} << -1 << false;
        // End leads to row 39, the last of 40, and eight Ups from there to row 31.
        QTest::newRow("long list, End then Up past the view")
            << 40 << 0 << QList<int>{Qt::Key_End} + QList<int>(8, Qt::Key_Up) << -1 << false;
        QTest::newRow("long list, PageDown") << 40 << 0 << QList<int>{pageDown} << -1 << false;
        QTest::newRow("long list, PageDown three times") << 40 << 0 << QList<int>(3, pageDown) << -1 << false;
        QTest::newRow("long list, PageDown to the end") << 40 << 0 << QList<int>(12, pageDown) << -1 << false;
        QTest::newRow("long list, End then PageUp")
            << 40 << 0 << QList<int>{Qt::Key_End, pageUp} << -1 << false;
        QTest::newRow("short list, PageDown") << 3 << 0 << QList<int>{pageDown} << -1 << false;
        // Items wider than the list bring in a horizontal scroll bar, which takes height from the
        // rows and so can change how far a page reaches.
        QTest::newRow("short list of wide items, one selected") << 3 << 1 << none << -1 << true;
        QTest::newRow("long list of wide items, PageDown") << 40 << 0 << QList<int>{pageDown} << -1 << true;
    }
    void listBoxShowsWhatQListViewShows()
    {
        QFETCH(int, count);
        QFETCH(int, selected);
        QFETCH(QList<int>, keys);
        QFETCH(int, scrolledTo);
        QFETCH(bool, wide);
        QWidget window;
        auto *focused = new QLineEdit(&window); // the focus is elsewhere than in either list
        auto *box = new common::ListBox(&window);
        auto *view = new QListView(&window);
        auto *model = new QStringListModel(numbered(count, wide), view);
        view->setModel(model);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setUniformItemSizes(true);
        // Scrolling per item makes this view's scroll bar count rows, so the scrolled value
        // expected below is a row number, not pixels.
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        box->addItems(numbered(count, wide));
        auto *layout = new QHBoxLayout(&window);
        layout->addWidget(focused);
        for (QListView *list : {static_cast<QListView *>(box), view}) {
            list->setFixedSize(120, 110);
            // keyClick() below sends its keys straight to the list, which needs no focus to get
            // them.
            list->setFocusPolicy(Qt::NoFocus);
            layout->addWidget(list);
        }
        window.show();
        window.activateWindow();
        // A selection can be coloured differently in an inactive window, and the line edit gets
        // the real focus only in an active one, so this wait comes before both.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        focused->setFocus();
        for (QListView *list : {static_cast<QListView *>(box), view}) {
            if (selected >= 0) {
                const QModelIndex index = list->model()->index(selected, 0);
                list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
                list->scrollTo(index);
            }
            // scrollTo() moves the view but not the current row, which stays -1 in the data rows
            // that only scroll.
            if (scrolledTo >= 0)
                list->scrollTo(list->model()->index(scrolledTo, 0));
            for (const int key : keys)
                QTest::keyClick(list, Qt::Key(key));
        }
        QVERIFY(!box->hasFocus() && !view->hasFocus());
        const Shown expected = shown(view);
        const Shown actual = shown(box);
        QCOMPARE(actual.current, expected.current);
        QCOMPARE(actual.scrolled, expected.scrolled);
        if (actual.pixels != expected.pixels) {
            // QFAIL returns from the test, so both pictures are saved before it; their relative
            // names put them in the working directory.
            expected.pixels.save(QStringLiteral("list-view-%1.png").arg(QTest::currentDataTag()));
            actual.pixels.save(QStringLiteral("list-box-%1.png").arg(QTest::currentDataTag()));
            QFAIL("the list box's pixels differ from the list view's; both saved as PNG");
        }
    }
};

QTEST_MAIN(ListComparisonTests)
#include "tst_list_comparison.moc"

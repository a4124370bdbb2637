/*
 * Runs the same checks on both lookup windows. A data row carries the program's name, from which
 * newWindow makes the window and expectedFor picks the strings it must show; results then reads
 * the two labels for comparison. One test calls lookUp directly on a small table. The others cover
 * the start state, selection by mouse, keyboard and code, focus, exit and the look of the labels,
 * each on a new window.
 */
#include "polyglot_window.h"
#include "schedule_window.h"
#include "testsupport.h"

#include <QLabel>
#include <QPushButton>

#include <memory>

using testing::child;

namespace {

// What each window shows: its list items and the text looked up for each position, the labels
// that show the selected item and the looked-up text, and their captions before any selection.
struct Expected {
    // Must be as long as texts, because resultsFor reads both at the same position.
    QStringList items;
    QStringList texts;
    QString selectedLabel;
    QString lookedUpLabel;
    QString selectedCaption;
    QString lookedUpCaption;
};

// The strings are written out again and not taken from the window's table, so a change to a row
// there fails here. Before a selection both labels show their own object names as captions.
const Expected greetings{{"England", "Germany", "Spain", "Italy", "Россия"},
                         {"Hello, Programmer!", "Hello, Programmierer!", "Hello, Programador!",
                          "Hello, Programmator!", "Здравствуй, программист!"},
                         "Label3",
                         "Label4",
                         "Label3",
                         "Label4"};

// The selected day goes into Label2, which holds the prompt until then; the lessons go into
// Label3.
const Expected schedule{{"понедельник", "вторник", "среда", "четверг", "пятница", "суббота", "воскресенье"},
                        {"математика, физика, информатика", "история, ин.язык, физ-ра",
                         "химия, физика, менеджмент", "биология, экономика", "экология, геометрия",
                         "военная кафедра", "отдых"},
                        "Label2",
                        "Label3",
                        "Введите день недели",
                        "Label3"};

const Expected &expectedFor(const QString &program)
{
    // Any name other than "Полиглотик" means the timetable, the same rule as in newWindow. The
    // reference is to a file-level constant, so callers may keep it.
    return program == u"Полиглотик" ? greetings : schedule;
}

// A program's window, not yet started.
std::unique_ptr<lookups::LookupWindow> newWindow(const QString &program)
{
    // Held by the base type, whose constructor is protected, so a window is made through one of
    // the two derived classes.
    std::unique_ptr<lookups::LookupWindow> window;
    if (program == u"Полиглотик")
        window = std::make_unique<lookups::PolyglotWindow>();
    else
        window = std::make_unique<lookups::ScheduleWindow>();
    return window;
}

// Both layouts name their list "List1", so one helper serves them. The window still owns the list.
common::ListBox *list1(const QWidget &window) { return child<common::ListBox>(&window, "List1"); }

// The two result labels: the selected item's and the looked-up text's.
QStringList results(const QWidget &window, const Expected &expected)
{
    // The order is selected item, then looked-up text; initialResults and resultsFor must keep it
    // too, since the lists are compared whole.
    return {child<QLabel>(&window, expected.selectedLabel)->text(),
            child<QLabel>(&window, expected.lookedUpLabel)->text()};
}

QStringList initialResults(const Expected &expected)
{
    return {expected.selectedCaption, expected.lookedUpCaption};
}

QStringList resultsFor(const Expected &expected, int position)
{
    // The position must be a valid index in both lists; nothing is checked here.
    return {expected.items[position], expected.texts[position]};
}

} // namespace

class LookupTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testing::setUpApplication(QStringLiteral("Полиглотик")); }

    // Shared rows, not a test: Qt Test takes a name ending in _data as a data function. The tests
    // that run once for each program call it from their own.
    void programs_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("Полиглотик") << "Полиглотик";
        QTest::newRow("Расписание") << "Расписание";
    }

    void lookUpByPosition_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("found");
        QTest::newRow("first") << 0 << "one" << true;
        QTest::newRow("last") << 2 << "three" << true;
        // -1 is the list's index when nothing is selected. The table has three rows, so 2 is the
        // last valid position and 3 the first beyond it.
        QTest::newRow("no selection") << -1 << "" << false;
        QTest::newRow("one past the end") << 3 << "" << false;
        QTest::newRow("largest 16-bit") << 32767 << "" << false;
        QTest::newRow("smallest 16-bit") << -32768 << "" << false;
    }
    void lookUpByPosition()
    {
        QFETCH(int, position);
        QFETCH(QString, expected);
        QFETCH(bool, found);
        // The item texts repeat, so that only the position can choose the row.
        const lookups::Entry table[] = {{"same", "one"}, {"same", "two"}, {"same", "three"}};
        const std::optional<QString> text = lookups::lookUp(table, position);
        // Checked apart from the text, because a row with an empty text would otherwise look the
        // same as no row.
        QCOMPARE(text.has_value(), found);
        QCOMPARE(text.value_or(QString()), expected);
    }

    void startsFilledWithNothingSelected_data() { programs_data(); }
    void startsFilledWithNothingSelected()
    {
        QFETCH(QString, program);
        const Expected &expected = expectedFor(program);
        auto window = newWindow(program);
        // Starting the window fills the list, so the items can be compared only after this.
        QVERIFY(testing::startAndActivate(*window));
        QCOMPARE(list1(*window)->items(), expected.items);
        QCOMPARE(list1(*window)->listIndex(), -1);
        QCOMPARE(list1(*window)->text(), QString());
        QCOMPARE(results(*window, expected), initialResults(expected));
        // The client size divided by 15: 4680 gives 312 and 3135 gives 209. The position is not
        // compared.
        QCOMPARE(window->clientArea()->size(), QSize(312, 209));
        // The timetable's title is longer than the program name used in the data rows, so the two
        // can't be compared directly.
        QCOMPARE(window->windowTitle(), program == u"Полиглотик" ? QStringLiteral("Полиглотик")
                                                                 : QStringLiteral("Расписание уроков"));
    }

    void selectingShowsItemAndText_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("position");
        for (const QString program : {"Полиглотик", "Расписание"}) {
            const Expected &expected = expectedFor(program);
            // One row for each list item: 5 countries and 7 days make 12. The program and position
            // in the row's name keep the names distinct.
            for (int position = 0; position < expected.items.size(); ++position)
                QTest::addRow("%s: %d %s", qPrintable(program), position,
                              qPrintable(expected.items[position]))
                    << program << position;
        }
    }
    void selectingShowsItemAndText()
    {
        QFETCH(QString, program);
        QFETCH(int, position);
        const Expected &expected = expectedFor(program);
        auto window = newWindow(program);
        QVERIFY(testing::startAndActivate(*window));
        testing::clickItem(list1(*window), position);
        QCOMPARE(list1(*window)->listIndex(), position);
        QCOMPARE(results(*window, expected), resultsFor(expected, position));
        // A repeated click must leave the same result, not clear or toggle the selection.
        testing::clickItem(list1(*window), position); // the same item again
        QCOMPARE(results(*window, expected), resultsFor(expected, position));
    }

    void keyboardMovesAreFollowed_data() { programs_data(); }
    void keyboardMovesAreFollowed()
    {
        QFETCH(QString, program);
        const Expected &expected = expectedFor(program);
        const int last = int(expected.items.size()) - 1;
        auto window = newWindow(program);
        QVERIFY(testing::startAndActivate(*window));
        // Needed for Полиглотик, where the exit button has the focus at start.
        list1(*window)->setFocus();
        // Each pair is a key and the position it must lead to from the one before. The first Down
        // goes from no selection to 0. End leads to 4 for the countries and 6 for the days, and
        // the Up after it to 3 or 5.
        const QList<QPair<Qt::Key, int>> moves{{Qt::Key_Down, 0}, {Qt::Key_Down, 1},   {Qt::Key_Down, 2},
                                               {Qt::Key_Up, 1},   {Qt::Key_End, last}, {Qt::Key_Up, last - 1},
                                               {Qt::Key_Home, 0}};
        for (const auto &[key, position] : moves) {
            QTest::keyClick(list1(*window), key);
            QCOMPARE(list1(*window)->listIndex(), position);
            QCOMPARE(results(*window, expected), resultsFor(expected, position));
        }
    }

    void clickWithNothingSelected_data() { programs_data(); }
    void clickWithNothingSelected()
    {
        QFETCH(QString, program);
        const Expected &expected = expectedFor(program);
        auto window = newWindow(program);
        QVERIFY(testing::startAndActivate(*window));
        auto *list = list1(*window);

        // Raises the signal by hand while the index is -1. The list's text is empty, so the item
        // label is cleared, but lookUp finds no row and the other label keeps its caption.
        emit list->click();
        QCOMPARE(results(*window, expected), QStringList({"", expected.lookedUpCaption}));

        testing::clickItem(list, 2);
        list->setListIndex(-1); // clears the selection and raises nothing
        QCOMPARE(results(*window, expected), resultsFor(expected, 2));
        // The same after a selection: the item label empties while the text of row 2, such as
        // "Hello, Programador!", stays.
        emit list->click();
        QCOMPARE(results(*window, expected), QStringList({"", expected.texts[2]}));
    }

    void positionsTheListLacksChangeNothing_data() { programs_data(); }
    void positionsTheListLacksChangeNothing()
    {
        QFETCH(QString, program);
        const Expected &expected = expectedFor(program);
        auto window = newWindow(program);
        common::startForm(*window);
        auto *list = list1(*window);
        // Tries the first position past the end (5 or 7), a far larger one and a negative one
        // other than -1. None may select an item or reach the labels.
        for (const int position : {int(expected.items.size()), 32767, -2}) {
            list->setListIndex(position);
            QCOMPARE(list->listIndex(), -1);
            QCOMPARE(results(*window, expected), initialResults(expected));
        }
        // Setting a valid position from code updates the labels just as a click does.
        list->setListIndex(1);
        QCOMPARE(results(*window, expected), resultsFor(expected, 1));
        // Repeated with a selection in place: a position past the end must not disturb the results
        // already shown.
        list->setListIndex(int(expected.items.size()));
        QCOMPARE(results(*window, expected), resultsFor(expected, 1));
    }

    void focusSelectsNothing_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("focusOrder"); // at start, then after each Tab
        // Each window has two tab stops, so the names alternate. The first name is the control its
        // layout puts first in the tab order.
        QTest::newRow("Полиглотик") << "Полиглотик" << QStringList{"Command1", "List1", "Command1", "List1"};
        QTest::newRow("Расписание") << "Расписание" << QStringList{"List1", "Command1", "List1", "Command1"};
    }
    void focusSelectsNothing()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, focusOrder);
        const Expected &expected = expectedFor(program);
        auto window = newWindow(program);
        QVERIFY(testing::startAndActivate(*window));
        for (qsizetype step = 0; step < focusOrder.size(); ++step) {
            // Step 0 checks the focus as the window opened, before any key is sent.
            if (step > 0)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), focusOrder[step]);
            QCOMPARE(list1(*window)->listIndex(), -1);
            QCOMPARE(results(*window, expected), initialResults(expected));
        }
        // Going backwards must not select either. From the last step this leads to the exit button
        // in Полиглотик and to the list in Расписание.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(list1(*window)->listIndex(), -1);
        // The first arrow key in the untouched list selects the first item.
        list1(*window)->setFocus();
        QTest::keyClick(list1(*window), Qt::Key_Down);
        QCOMPARE(results(*window, expected), resultsFor(expected, 0));
    }

    void exitEndsAtOnce_data() { programs_data(); }
    void exitEndsAtOnce()
    {
        QFETCH(QString, program);
        // Counts requests to end the program, so that the click on exit can be checked while the
        // tests go on.
        testing::ServiceRecorder recorder;
        auto window = newWindow(program);
        common::startForm(*window);
        auto *exit = child<QPushButton>(window.get(), "Command1");
        QCOMPARE(exit->text(), QStringLiteral("Выход"));
        QTest::mouseClick(exit, Qt::LeftButton);
        QCOMPARE(recorder.endRequests, 1);
        // The labels still hold their captions, so exit did not pass through the selection code.
        QCOMPARE(results(*window, expectedFor(program)), initialResults(expectedFor(program)));
    }

    // The rows follow the looks used in the layouts: a plain label is neither centred nor
    // bordered, a framed one is both. Bold depends on the program, since only the timetable's
    // label font asks for it.
    void resultLabelsLook_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("centred");
        QTest::addColumn<bool>("bordered");
        QTest::addColumn<bool>("bold");
        QTest::newRow("Полиглотик: country") << "Полиглотик"
                                             << "Label3" << false << false << false;
        QTest::newRow("Полиглотик: greeting") << "Полиглотик"
                                              << "Label4" << true << true << false;
        QTest::newRow("Расписание: day") << "Расписание"
                                         << "Label2" << true << true << true;
        QTest::newRow("Расписание: lessons") << "Расписание"
                                             << "Label3" << false << false << true;
    }
    void resultLabelsLook()
    {
        QFETCH(QString, program);
        QFETCH(QString, label);
        QFETCH(bool, centred);
        QFETCH(bool, bordered);
        QFETCH(bool, bold);
        auto window = newWindow(program);
        common::startForm(*window);
        const QLabel *shown = child<QLabel>(window.get(), label);
        QCOMPARE(shown->alignment().testFlag(Qt::AlignHCenter), centred);
        // Any frame shape counts as a border; which one is drawn is left open.
        QCOMPARE(shown->frameShape() != QFrame::NoFrame, bordered);
        QCOMPARE(shown->font().bold(), bold);
        QCOMPARE(shown->font().pointSizeF(), 18.0);
    }
};

// The test class has Q_OBJECT and is defined in a source file, so its moc file is included below.
QTEST_MAIN(LookupTests)
#include "tst_lookups.moc"

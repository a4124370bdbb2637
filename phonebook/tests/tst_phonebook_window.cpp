/*
 * Drives the phone book window through mouse clicks, key presses and typed text, and compares what
 * its two lists show with the bytes left in ab.dll and tel.dll. Most window tests follow one path:
 * a Book writes the two files into a temporary folder, open() builds the window on it, the test
 * edits, and closing or a background save puts the result on disk, where it is read back. Faults
 * are injected through a callback asked at steps of a save, and a recorder declared before the
 * book collects the window's messages and questions and supplies the answers. The lock tests work
 * without a window, using child processes and prepared lock files to stand for other starts and
 * other users. Helpers that need the window must come after open().
 */
#include "book_activation.h"
#include "book_lock.h"
#include "cp1251_text.h"
#include "other_user.h"
#include "own_device.h"
#include "pair_fixture.h"
#include "phonebook_window.h"
#include "session_bus.h"
#include "session_end.h"
#include "testsupport.h"

#include <QAccessible>
#include <QSignalSpy>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTemporaryDir>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using testing::anotherUser;
using testing::child;
using testing::runAs;
using testing::stop;

namespace {

// Builds a callback that fails the save whenever it reaches the given step, not just the first
// time, so retries of a background save fail as well. The step and the reason are captured by
// value, since the callback outlives this call inside the window.
phonebook::FaultInjector failAt(phonebook::SaveStep step, const QString &reason)
{
    return [step, reason](phonebook::SaveStep now) -> std::optional<phonebook::Fault> {
        // An empty optional lets the save go on past a step that is not the chosen one.
        if (now != step)
            return std::nullopt;
        return phonebook::Fault{reason};
    };
}

// Reads the file anew on each call. A path that cannot be opened as a file, such as a folder put
// in its place, gives the marker text instead of empty bytes, so a comparison can tell an empty
// file from an unreadable one.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Gives the bytes the window is expected to read and write for plain books: each entry in code
// page 1251, ended by CR LF, the last one included. An empty list gives zero bytes, and {"1", ""}
// gives "1\r\n\r\n". The encoded result is dereferenced unchecked, so the text must fit the code
// page; entries that do not fit are spelled out as bytes by the test.
QByteArray linesOf(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += *testing::encodeCp1251(line) + "\r\n";
    return bytes;
}

// A lock file as an older version left it: mode 0644, whatever the umask.
bool createReadableByEveryone(const QByteArray &path)
{
    // The mode given to open is cut by the umask, so 077 would leave 0600. The fchmod after it is
    // not cut, and it also sets the mode of a file that was already there.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0644);
    const bool made = fd >= 0 && ::fchmod(fd, 0644) == 0;
    ::close(fd);
    return made;
}

// Counts from 0, so the number in an entry equals its row until something is deleted: a count of
// 200 ends with number 199 in row 199.
QStringList numbered(const QString &prefix, int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << prefix + QString::number(i);
    return lines;
}

// A data folder with a names file and a numbers file, and the window that opens it.
struct Book {
    // Declared before the window, so it is destroyed after it: the window is gone before its
    // folder is removed.
    QTemporaryDir dir;
    // Null until open() is called; the lookups by control name below need it. It survives close(),
    // which hides the window, so the lists can still be read afterwards.
    std::unique_ptr<phonebook::PhonebookWindow> window;

    // Only writes the files and opens nothing, which leaves a test room to replace or damage them
    // before the window loads them. By default row i of the names belongs to row i of the numbers,
    // as with Пётр and 222 in row 1.
    explicit Book(const QStringList &names = {"Иван", "Пётр", "Анна"},
                  const QStringList &numbers = {"111", "222", "333"})
    {
        write("ab.dll", linesOf(names));
        write("tel.dll", linesOf(numbers));
    }

    // Truncates and rewrites the file in place, so its inode stays the same; noEditNoWrite relies
    // on that. The file object closes on return, so the bytes are there for the next reader.
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(dir.filePath(name));
        // Ends the whole program, because a failed check in a helper would return from the helper
        // alone and let the test run on with a missing file.
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the fixture");
        file.write(bytes);
    }

    // Builds the window on the folder as it stands now and returns it once active. An empty
    // callback means that no fault is injected.
    phonebook::PhonebookWindow &open(phonebook::FaultInjector fault = {})
    {
        window = std::make_unique<phonebook::PhonebookWindow>(dir.path(), std::move(fault));
        // The focus and keyboard tests depend on QApplication::focusWidget(), which needs an
        // active window, so the run stops here rather than failing later in confusing ways.
        if (!testing::startAndActivate(*window))
            qFatal("the window did not become active");
        return *window;
    }

    // Controls are found by object name, so the names in the window are part of what these tests
    // fix.
    common::ListBox *list(const char *name) const { return child<common::ListBox>(window.get(), name); }
    common::TextBox *box(const char *name) const { return child<common::TextBox>(window.get(), name); }
    QPushButton *button(const char *name) const { return child<QPushButton>(window.get(), name); }
    // Reads the disk and not the window, so the result shows what has been saved so far, not what
    // the lists hold.
    QByteArray names() const { return contents(dir.filePath("ab.dll")); }
    QByteArray numbers() const { return contents(dir.filePath("tel.dll")); }

    // Selects a row through the mouse and not through setListIndex, so the window's own handling
    // of a click is exercised too.
    void clickItem(const char *listName, int row) const { testing::clickItem(list(listName), row); }

    void click(const char *buttonName) const { QTest::mouseClick(button(buttonName), Qt::LeftButton); }
};

} // namespace

// The phone book window driven as a user drives it.
class PhonebookWindowTests : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test function, so the application is set up before
    // any window is built.
    void initTestCase() { testing::setUpApplication(QStringLiteral("Абонентник")); }

    void layout_data()
    {
        // clang-format off
        QTest::addColumn<QString>("name");
        // Compared for buttons, text boxes and labels. The two list rows leave it empty because
        // layout() checks no text for them.
        QTest::addColumn<QString>("text");
        // Position and size in the form's coordinates.
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("Command5") << "Command5" << "Выход" << QRect(392, 336, 97, 33) << "";
        // The spelling of this prompt is compared letter by letter, here and wherever a test adds
        // an entry without typing a number, because the prompt itself is then stored in tel.dll.
        // It can change only together with the window and those tests.
        QTest::newRow("Text2") << "Text2" << "Введите номер абоенета" << QRect(328, 88, 153, 19) << "Здесь должен быть номер абонента";
        QTest::newRow("List2") << "List2" << "" << QRect(256, 136, 153, 121) << "";
        QTest::newRow("Command2") << "Command2" << "Удалить" << QRect(192, 272, 129, 41) << "";
        QTest::newRow("Text1") << "Text1" << "Введите имя абонента" << QRect(8, 88, 161, 19) << "Здесь должно быть имя абонента";
        QTest::newRow("List1") << "List1" << "" << QRect(96, 136, 161, 121) << "";
        QTest::newRow("Command1") << "Command1" << "Добавить" << QRect(192, 80, 121, 41) << "";
        QTest::newRow("Label1") << "Label1" << "А б о н е н т н и к" << QRect(16, 8, 465, 49) << "";
        // clang-format on
    }
    // Runs once per row of layout_data, each time with a window of its own. Place and tooltip are
    // checked for each control, the rest according to its class.
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, place);
        QFETCH(QString, toolTip);
        // Empty lists still create both files, with zero bytes each, so the window starts on a
        // readable but empty book.
        Book book({}, {});
        QWidget &window = book.open();
        // The title ends in a space and the comparison is exact.
        QCOMPARE(window.windowTitle(), QStringLiteral("Абонентник "));
        QCOMPARE(window.size(), QSize(500, 376));
        auto *control = child<QWidget>(&window, name);
        // geometry() is relative to the parent widget, so moving a control into a nested container
        // would change this value even if it looked the same on screen.
        QCOMPARE(control->geometry(), place);
        QCOMPARE(control->toolTip(), toolTip);
        // The real class of the control selects the further checks; a cast to a class it does not
        // have gives null and falls through to the next one.
        if (auto *button = qobject_cast<QPushButton *>(control)) {
            QCOMPARE(button->text(), text);
            QCOMPARE(button->palette().color(QPalette::Button), QColor(0xC0, 0xFF, 0xFF));
            // QCOMPARE compares floating-point values approximately, so a fractional point size
            // needs no tolerance of its own.
            QCOMPARE(button->font().pointSizeF(), 13.5);
            QVERIFY(button->font().bold());
        } else if (auto *box = qobject_cast<QLineEdit *>(control)) {
            QCOMPARE(box->text(), text);
        } else if (auto *label = qobject_cast<QLabel *>(control)) {
            QCOMPARE(label->text(), text);
            QCOMPARE(label->palette().color(QPalette::Window), QColor(0xC0, 0xFF, 0xFF));
            // QFontInfo reports the font in use after matching, whereas font() reports the one
            // asked for. The check therefore fails when the family is requested but not available.
            QCOMPARE(QFontInfo(label->font()).family(), QStringLiteral("Comfortaa")); // for Comic Sans MS
            QCOMPARE(label->font().pointSizeF(), 20.25);
            // The mask drops the vertical flags, so the vertical alignment is left open.
            QCOMPARE(label->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
        }
    }

    void formIsPink()
    {
        Book book;
        QCOMPARE(book.open().backColor(), QColor(0xFF, 0xC0, 0xFF));
    }

    // Seven presses of Tab walk through seven controls and return to the start, so the list has
    // eight names with Command1 at both ends. The label never takes the focus.
    void focusStartsOnAddAndTabFollowsStoredOrder()
    {
        Book book;
        QWidget &window = book.open();
        // The first entry is taken before any key is pressed and so records where the focus
        // starts.
        QStringList order{QApplication::focusWidget()->objectName()};
        for (int i = 0; i < 7; ++i) {
            // The key goes to whichever control has the focus at that moment, since each press
            // moves it on.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, QStringList({"Command1", "List1", "Text1", "Command2", "List2", "Text2", "Command5",
                                     "Command1"}));
        // Passing through with Tab must leave no trace: no row becomes selected in either list and
        // the prompt stays in the box.
        QCOMPARE(book.list("List1")->listIndex(), -1);
        QCOMPARE(book.list("List2")->listIndex(), -1);
        QCOMPARE(book.box("Text1")->text(), QStringLiteral("Введите имя абонента"));
        QVERIFY(window.isVisible());
    }

    void loadFillsBothListsInFileOrder()
    {
        // The odd entries show that a line is taken as it is: the blank one stays an entry, and
        // quotes, comma and outer spaces are neither parsed nor trimmed.
        Book book({"Иван", "", "  \"Сидоров, Пётр\" "}, {"1", "", "+7 900"});
        book.open();
        QCOMPARE(book.list("List1")->items(), QStringList({"Иван", "", "  \"Сидоров, Пётр\" "}));
        QCOMPARE(book.list("List2")->items(), QStringList({"1", "", "+7 900"}));
        QCOMPARE(book.list("List1")->listIndex(), -1);
    }

    // Adds four pairs: the prompts twice, an empty pair and a typed one. Duplicates and empty text
    // are stored like anything else.
    void addAppendsBothTextsUnchecked()
    {
        Book book({}, {});
        book.open();
        book.click("Command1");
        book.click("Command1");
        // A mouse click empties a box, so after both clicks the next add stores an empty name with
        // an empty number.
        QTest::mouseClick(book.box("Text1"), Qt::LeftButton);
        QTest::mouseClick(book.box("Text2"), Qt::LeftButton);
        book.click("Command1");
        QTest::mouseClick(book.box("Text1"), Qt::LeftButton);
        testing::type(book.box("Text1"), "Ёлкин");
        QTest::mouseClick(book.box("Text2"), Qt::LeftButton);
        testing::type(book.box("Text2"), "5-55");
        book.click("Command1");
        QCOMPARE(book.list("List1")->items(),
                 QStringList({"Введите имя абонента", "Введите имя абонента", "", "Ёлкин"}));
        QCOMPARE(book.list("List2")->items(),
                 QStringList({"Введите номер абоенета", "Введите номер абоенета", "", "5-55"}));
        // Adding leaves the new row unselected, and the box below keeps its text, so a further
        // click on the button would add the same pair again.
        QCOMPARE(book.list("List1")->listIndex(), -1);
        QCOMPARE(book.box("Text1")->text(), QStringLiteral("Ёлкин"));
    }

    // Tells a click from a mere change of focus: text typed into the number box survives leaving
    // and returning by keyboard, but a click removes it.
    void clickIntoBoxEmptiesItTabDoesNot()
    {
        Book book;
        book.open();
        common::TextBox *number = book.box("Text2");
        QTest::mouseClick(number, Qt::LeftButton);
        testing::type(number, "12");
        // Shift+Tab steps back out of the box and Tab steps forward into it, giving it the focus
        // by keyboard alone.
        QTest::keyClick(number, Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), number);
        QCOMPARE(number->text(), QStringLiteral("12"));
        // The box already has the focus here, so it is the click itself, not the arrival of the
        // focus, that empties it.
        QTest::mouseClick(number, Qt::LeftButton);
        QCOMPARE(number->text(), QString());
        QCOMPARE(book.box("Text1")->text(), QStringLiteral("Введите имя абонента"));
    }

    void selectionIsMirroredAtEveryPosition_data()
    {
        // clang-format off
        QTest::addColumn<QString>("clicked");
        // The list that is not clicked and must follow.
        QTest::addColumn<QString>("other");
        QTest::addColumn<int>("row");
        // Both lists take the lead in turn, at the first row, at rows in the middle, and at row
        // 199, the last of 200, which has no successor once it is deleted.
        QTest::newRow("first name") << "List1" << "List2" << 0;
        QTest::newRow("first number") << "List2" << "List1" << 0;
        QTest::newRow("name 100") << "List1" << "List2" << 100;
        QTest::newRow("name 101") << "List1" << "List2" << 101;
        QTest::newRow("number 150") << "List2" << "List1" << 150;
        QTest::newRow("last name") << "List1" << "List2" << 199;
        // clang-format on
    }
    // Clicks a row in one list, expects the same index in the other, then deletes and checks that
    // the pair went from both lists.
    void selectionIsMirroredAtEveryPosition()
    {
        QFETCH(QString, clicked);
        QFETCH(QString, other);
        QFETCH(int, row);
        Book book(numbered("имя ", 200), numbered("номер ", 200));
        book.open();
        book.clickItem(qPrintable(clicked), row);
        QCOMPARE(book.list(qPrintable(clicked))->listIndex(), row);
        QCOMPARE(book.list(qPrintable(other))->listIndex(), row);
        book.click("Command2");
        QCOMPARE(book.list("List1")->listCount(), 199);
        // The entries after the deleted one move up by one: with row 100, the row now shows "имя
        // 101". With row 199 only 199 entries are left, so that index lies past the end and reads
        // as an empty string.
        QCOMPARE(book.list("List1")->itemText(row),
                 row < 199 ? "имя " + QString::number(row + 1) : QString());
        QCOMPARE(book.list("List2")->itemText(row),
                 row < 199 ? "номер " + QString::number(row + 1) : QString());
        // A delete clears the selection in both lists instead of passing it to a neighbour, so a
        // second click on the button cannot remove another pair by accident.
        QCOMPARE(book.list("List1")->listIndex(), -1);
        QCOMPARE(book.list("List2")->listIndex(), -1);
    }

    // The mirrored index is also the place from which the keyboard goes on: End in the names puts
    // the numbers on 299, and Up pressed in the numbers then gives 298 in both.
    void keyboardSelectionIsMirrored()
    {
        Book book(numbered("имя ", 300), numbered("номер ", 300));
        book.open();
        common::ListBox *names = book.list("List1");
        common::ListBox *numbers = book.list("List2");
        names->setFocus();
        // With nothing selected, Down goes to row 0.
        QTest::keyClick(names, Qt::Key_Down);
        QCOMPARE(numbers->listIndex(), 0);
        QTest::keyClick(names, Qt::Key_End);
        QCOMPARE(numbers->listIndex(), 299);
        numbers->setFocus();
        QTest::keyClick(numbers, Qt::Key_Up);
        QCOMPARE(names->listIndex(), 298);
        QTest::keyClick(numbers, Qt::Key_Home);
        QCOMPARE(names->listIndex(), 0);
    }

    // The first delete finds no selection and changes nothing. After row 1 is clicked, the next
    // delete removes Пётр with 222 and clears the selection, so the one after it has nothing to
    // do.
    void deleteWithNothingSelectedDoesNothing()
    {
        Book book;
        book.open();
        book.click("Command2");
        QCOMPARE(book.list("List1")->items(), QStringList({"Иван", "Пётр", "Анна"}));
        book.clickItem("List1", 1);
        book.click("Command2");
        book.click("Command2");
        QCOMPARE(book.list("List1")->items(), QStringList({"Иван", "Анна"}));
        QCOMPARE(book.list("List2")->items(), QStringList({"111", "333"}));
    }

    // With three names and one number, rows 1 and 2 of the names have no partner. Selecting and
    // deleting such a row must act on the names alone, while row 0 still goes from both lists.
    void differentLengthsNeverCrash()
    {
        Book book({"a", "b", "c"}, {"1"});
        book.open();
        book.clickItem("List2", 0);
        QCOMPARE(book.list("List1")->listIndex(), 0);
        // Row 2 does not exist among the numbers, so their selection is cleared and does not stay
        // on row 0, where the delete that follows would have removed the number of another name.
        book.clickItem("List1", 2);
        QCOMPARE(book.list("List2")->listIndex(), -1);
        book.click("Command2");
        QCOMPARE(book.list("List1")->items(), QStringList({"a", "b"}));
        QCOMPARE(book.list("List2")->items(), QStringList({"1"}));
        book.clickItem("List1", 0);
        book.click("Command2");
        QCOMPARE(book.list("List1")->items(), QStringList({"b"}));
        QCOMPARE(book.list("List2")->items(), QStringList());
        book.window->close();
        // The lists are saved with their unequal lengths: one name is left and the emptied list
        // becomes a file of zero bytes.
        QCOMPARE(book.names(), QByteArray("b\r\n"));
        QCOMPARE(book.numbers(), QByteArray());
    }

    // A names file in an odd encoding, given one entry: every entry it had is written back byte
    // for byte, and the new one in the file's encoding.
    void oddEncodingKeepsEveryOtherEntry_data()
    {
        QTest::addColumn<QByteArray>("names");
        // The exact bytes expected after the old content, including any line break needed to end
        // the old last line.
        QTest::addColumn<QByteArray>("added");
        // Writes each UTF-16 unit low byte first and adds no mark: "A", U+0041, becomes 41 00 and
        // "В", U+0412, becomes 12 04.
        const auto utf16le = [](const QString &text) {
            QByteArray bytes;
            for (const QChar c : text)
                bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
            return bytes;
        };
        // In code page 1251, because that is the encoding in which the first two files must be
        // continued.
        const QByteArray prompt = linesOf({"Введите имя абонента"});
        // The byte FF cannot occur in UTF-8, so in spite of its mark the file does not decode as
        // UTF-8. The last entry is in code page 1251, which makes the file a mixture that has to
        // survive untouched.
        QTest::newRow("UTF-8 mark, then a byte UTF-8 lacks")
            << "\xEF\xBB\xBFИван\xFF\r\nПётр\r\n" + linesOf({"Анна"}) << prompt;
        // In code page 1251 "яю" is FF FE, the same two bytes as the little-endian UTF-16 mark,
        // yet the file must be continued as 1251.
        QTest::newRow("1251 beginning with яю") << linesOf({"яюИван", "Пётр", "Анна"}) << prompt;
        // The old line has no line break at its end, so the added bytes begin with one; without it
        // the new entry would run on from "Anna 5".
        QTest::newRow("UTF-16 without a mark, one line")
            << utf16le("Anna 5") << utf16le("\r\nВведите имя абонента\r\n");
    }
    // Adds the untouched prompt and closes. The expected file is the old bytes followed by the
    // added ones, so any re-encoding of an old entry shows up.
    void oddEncodingKeepsEveryOtherEntry()
    {
        QFETCH(QByteArray, names);
        QFETCH(QByteArray, added);
        // The names are left empty here because the next line replaces that file with the row's
        // raw bytes.
        Book book({}, {"1", "2", "3"});
        book.write("ab.dll", names);
        book.open();
        book.click("Command1");
        book.window->close();
        QCOMPARE(book.names(), names + added);
    }

    void closingSaves_data()
    {
        QTest::addColumn<bool>("byExitButton");
        QTest::newRow("Выход") << true;
        QTest::newRow("close box") << false;
    }
    void closingSaves()
    {
        QFETCH(bool, byExitButton);
        // Declared before the book and so destroyed after it, which keeps it in place for as long
        // as the window exists.
        testing::ServiceRecorder recorder;
        Book book;
        book.open();
        book.clickItem("List2", 0);
        book.click("Command2");
        QTest::mouseClick(book.box("Text1"), Qt::LeftButton);
        // The letter ä is missing from code page 1251, so this entry forces the names file into
        // another encoding.
        testing::type(book.box("Text1"), "Ёж Mä");
        book.click("Command1");
        if (byExitButton)
            book.click("Command5");
        else
            book.window->close();
        // Retried for a while, so the close may also finish after the click has returned.
        QTRY_VERIFY(!book.window->isVisible());
        // The whole names file moves to UTF-8 with a mark, old entries included, while the numbers
        // file, whose text still fits, stays in code page 1251.
        QCOMPARE(book.names(), QByteArray("\xEF\xBB\xBFПётр\r\nАнна\r\nЁж Mä\r\n"));
        QCOMPARE(book.numbers(), linesOf({"222", "333", "Введите номер абоенета"}));
        QCOMPARE(recorder.messages, QStringList());
        QCOMPARE(recorder.questions, QStringList());
    }

    void failedSaveAsksBeforeClosing_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<bool>("closeAnyway");
        // The file the question must name: the injected fault hits the numbers, whereas in a
        // read-only folder the save already fails at the names.
        QTest::addColumn<QString>("failingFile");
        QTest::newRow("disk full, no: back to the window") << "disk full" << false << "tel.dll";
        QTest::newRow("disk full, yes: close without saving") << "disk full" << true << "tel.dll";
        QTest::newRow("read-only folder") << "read-only" << false << "ab.dll";
    }
    // Makes the save at close fail and checks that the user is asked once, that the answer decides
    // whether the window closes, and that both files keep their old bytes either way.
    void failedSaveAsksBeforeClosing()
    {
        QFETCH(QString, cause);
        QFETCH(bool, closeAnyway);
        QFETCH(QString, failingFile);
        testing::ServiceRecorder recorder;
        // The reply the recorder gives to a yes-or-no question; true means closing without saving.
        recorder.answer = closeAnyway;
        Book book;
        const QByteArray oldNames = book.names();
        const QByteArray oldNumbers = book.numbers();
        book.open(cause == "disk full" ? failAt(phonebook::SaveStep::NumbersWritten, "нет места на диске")
                                       : phonebook::FaultInjector());
        if (cause == "read-only") {
            if (::geteuid() == 0)
                QSKIP("permissions do not stop root from writing; the other rows fail the save for root too");
            // Done after the window has loaded the files, so that it is the save that meets the
            // folder without write permission.
            QVERIFY(QFile::setPermissions(book.dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        book.click("Command1");
        book.click("Command5");
        // Restored before the checks, because a failed check returns from the function at once and
        // the temporary folder could then not be emptied.
        QFile::setPermissions(book.dir.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(recorder.questions.size(), 1);
        const QString &question = recorder.questions[0];
        // The closing quotation mark right after the path proves that the name ends there, so a
        // longer name that merely begins like it would not pass.
        QVERIFY2(question.contains(QDir::toNativeSeparators(book.dir.filePath(failingFile)) + "»"),
                 qPrintable(question));
        QVERIFY2(question.endsWith("Закрыть программу без сохранения?"), qPrintable(question));
        if (cause == "disk full")
            QVERIFY(question.contains("нет места на диске"));
        QCOMPARE(book.window->isVisible(), !closeAnyway);
        // The three loaded names and the added one are still in the list: a failed save does not
        // take back the edit.
        QCOMPARE(book.list("List1")->listCount(), 4);
        QCOMPARE(book.names(), oldNames);
        QCOMPARE(book.numbers(), oldNumbers);
    }

    // When either file could not be read, or the folder is one others may write to, neither file
    // is written: the user is told at once, and at close chooses between closing without saving
    // and keeping the window open.
    void unreadableFileKeepsBothFilesAsTheyAre_data()
    {
        QTest::addColumn<bool>("closeAnyway");
        QTest::addColumn<QString>("unread"); // "names", "both", or "none" in a folder others may write to
        QTest::newRow("close without saving") << true << "names";
        QTest::newRow("keep the window open") << false << "names";
        QTest::newRow("neither file read, close") << true << "both";
        QTest::newRow("a folder others may write to, close") << true << "none";
        QTest::newRow("a folder others may write to, keep the window open") << false << "none";
    }
    // Prepares the damage before the window opens, then tries to provoke a write by editing, by
    // waiting and by closing, and expects the disk to stay as it was.
    void unreadableFileKeepsBothFilesAsTheyAre()
    {
        QFETCH(bool, closeAnyway);
        QFETCH(QString, unread);
        testing::ServiceRecorder recorder;
        recorder.answer = closeAnyway;
        Book book;
        const bool bothUnread = unread == "both";
        const QByteArray names = book.names();
        // When a folder stands in place of tel.dll, reading it gives the marker, so the
        // comparisons below hold just as long as the folder is still there.
        const QByteArray numbers = bothUnread ? QByteArray("<unreadable>") : book.numbers();
        if (unread == "none") {
            // Write permission for everyone with the sticky bit, as a shared temporary folder has
            // it. The sticky bit does not make the folder acceptable.
            QCOMPARE(::chmod(QFile::encodeName(book.dir.path()).constData(), 01777), 0);
        } else {
            // A folder with the file's name cannot be read as a file even by root, which removing
            // the read permission would not achieve.
            QVERIFY(QFile::remove(book.dir.filePath("ab.dll")));
            QVERIFY(QDir(book.dir.path()).mkdir("ab.dll"));
        }
        if (bothUnread) {
            QVERIFY(QFile::remove(book.dir.filePath("tel.dll")));
            QVERIFY(QDir(book.dir.path()).mkdir("tel.dll"));
        }
        book.open();
        // Retried, so the message may also come after open() has returned.
        QTRY_COMPARE(recorder.messages.size(), 1);
        if (unread == "none")
            QVERIFY2(
                recorder.messages[0].contains(QStringLiteral("в папку «%1» могут писать другие пользователи")
                                                  .arg(QDir::toNativeSeparators(book.dir.path()))),
                qPrintable(recorder.messages[0]));
        // The message names just the files that could not be read. When the folder is the reason,
        // its own path appears but neither file's.
        QCOMPARE(recorder.messages[0].contains(QDir::toNativeSeparators(book.dir.filePath("ab.dll"))),
                 unread != "none");
        QCOMPARE(recorder.messages[0].contains(QDir::toNativeSeparators(book.dir.filePath("tel.dll"))),
                 bothUnread);
        QVERIFY(recorder.messages[0].contains("ни один из двух файлов не будет записан"));
        QCOMPARE(book.list("List2")->items(),
                 bothUnread ? QStringList() : QStringList({"111", "222", "333"}));
        // Edits both lists so that there is something to save. If neither file was read, the add
        // creates the row 0 that is then selected and deleted.
        book.click("Command1");
        book.clickItem("List2", 0);
        book.click("Command2");
        // Longer than the longest time an edit may wait for a background save, so a save that was
        // going to start would have done so.
        QTest::qWait(phonebook::PhonebookWindow::longestWaitMs + 200); // no background save either
        QCOMPARE(book.numbers(), numbers);
        book.window->close();
        QCOMPARE(recorder.questions.size(), 1);
        QVERIFY(recorder.questions[0].endsWith("Закрыть программу без сохранения?"));
        QCOMPARE(recorder.questions[0].contains("tel.dll"), bothUnread);
        // The folder's path followed directly by the closing mark stands for the folder itself; in
        // a file's path a separator and the name come in between.
        QCOMPARE(recorder.questions[0].contains(QDir::toNativeSeparators(book.dir.path()) + u'»'),
                 unread == "none");
        QCOMPARE(book.window->isVisible(), !closeAnyway);
        QCOMPARE(QFileInfo(book.dir.filePath("ab.dll")).isDir(), unread != "none");
        // The names can be compared only in this case; otherwise ab.dll is a folder, which the
        // line above has checked.
        if (unread == "none")
            QCOMPARE(book.names(), names);
        QCOMPARE(book.numbers(), numbers);
        // Still the one message from the start: neither the edits nor the close told it again.
        QCOMPARE(recorder.messages.size(), 1);
    }

    // Files another program changed while the window was open are never overwritten unasked.
    void outsideChangeIsAskedAbout_data()
    {
        // The index of the chosen button, counted from 0 in the order that the check of the
        // offered choices fixes.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("overwritten");
        QTest::addColumn<bool>("closed");
        QTest::newRow("Перезаписать") << 0 << true << true;
        QTest::newRow("Закрыть без сохранения") << 1 << false << true;
        QTest::newRow("Не закрывать") << 2 << false << false;
    }
    // Changes one file behind the window's back, edits and closes. The answer applies to the pair:
    // either both files are written from the lists, or neither is.
    void outsideChangeIsAskedAbout()
    {
        QFETCH(int, answer);
        QFETCH(bool, overwritten);
        QFETCH(bool, closed);
        testing::ServiceRecorder recorder;
        recorder.choice = answer;
        Book book;
        book.open();
        book.write("tel.dll", "999\r\n");
        // Without an edit the close would have nothing to write and would ask nothing, so the
        // question needs this click.
        book.click("Command1");
        book.window->close();
        QCOMPARE(recorder.choiceQuestions.size(), 1);
        QVERIFY2(recorder.choiceQuestions[0].contains(QDir::toNativeSeparators(book.dir.filePath("tel.dll"))),
                 qPrintable(recorder.choiceQuestions[0]));
        QVERIFY(!recorder.choiceQuestions[0].contains("ab.dll"));
        QCOMPARE(recorder.offeredChoices[0],
                 QStringList({"Перезаписать", "Закрыть без сохранения", "Не закрывать"}));
        QCOMPARE(book.window->isVisible(), !closed);
        // Overwriting drops the other program's 999 and writes the window's four numbers; with the
        // other two answers that line stays.
        QCOMPARE(book.numbers(), overwritten ? linesOf({"111", "222", "333", "Введите номер абоенета"})
                                             : QByteArray("999\r\n"));
        // The names were not changed outside, yet they too stay unwritten unless the user chose to
        // overwrite, so that new names are never paired with foreign numbers.
        QCOMPARE(book.names(), overwritten ? linesOf({"Иван", "Пётр", "Анна", "Введите имя абонента"})
                                           : linesOf({"Иван", "Пётр", "Анна"}));
        QCOMPARE(recorder.questions, QStringList());
    }

    // At logout the window closes as on its close box, and the answer "Не закрывать" to the
    // question about files changed outside cancels the logout.
    void logoutClosesOrIsCancelled_data()
    {
        QTest::addColumn<int>("answer");
        // Whether the session manager is told to go on; the window must be hidden in just that
        // case.
        QTest::addColumn<bool>("loggedOut");
        QTest::newRow("Закрыть без сохранения: the logout goes on") << 1 << true;
        QTest::newRow("Не закрывать: the logout is cancelled") << 2 << false;
    }
    void logoutClosesOrIsCancelled()
    {
        QFETCH(int, answer);
        QFETCH(bool, loggedOut);
        testing::ServiceRecorder recorder;
        recorder.choice = answer;
        Book book;
        book.open();
        common::closeOnLogout(book.window.get());
        book.write("tel.dll", "999\r\n");
        book.click("Command1");
        testing::SessionManagerStandIn sessionManager;
        QCOMPARE(sessionManager.logOut(), loggedOut);
        QCOMPARE(recorder.choiceQuestions.size(), 1);
        QCOMPARE(book.window->isVisible(), !loggedOut);
        // Neither of the two answers tried here writes, so the other program's line survives both.
        QCOMPARE(book.numbers(), QByteArray("999\r\n"));
    }

    // An add or a delete reaches the disk by itself a moment later, while the window stays open.
    void editsAreSavedInTheBackground()
    {
        testing::ServiceRecorder recorder;
        Book book;
        book.open();
        // Set up before the click, so that the end of a save cannot slip by unrecorded.
        QSignalSpy saved(book.window.get(), &phonebook::PhonebookWindow::saveFinished);
        book.click("Command1");
        // Runs the event loop until the next save ends. The extra two seconds leave room for a
        // slow disk, since the longest wait covers the time before a save and not the save itself.
        QVERIFY(saved.wait(phonebook::PhonebookWindow::longestWaitMs + 2000));
        QCOMPARE(book.names(), linesOf({"Иван", "Пётр", "Анна", "Введите имя абонента"}));
        QCOMPARE(book.numbers(), linesOf({"111", "222", "333", "Введите номер абоенета"}));
        book.clickItem("List1", 0);
        book.click("Command2");
        QVERIFY(saved.wait(phonebook::PhonebookWindow::longestWaitMs + 2000));
        QCOMPARE(book.names(), linesOf({"Пётр", "Анна", "Введите имя абонента"}));
        QCOMPARE(book.numbers(), linesOf({"222", "333", "Введите номер абоенета"}));
        QVERIFY(book.window->isVisible());
        // Hidden files are listed too, so a temporary file or a commit record left behind by the
        // two saves would show up here.
        QCOMPARE(QDir(book.dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"ab.dll", "tel.dll"}));
        book.window->close();
        QVERIFY(!book.window->isVisible());
        QCOMPARE(recorder.questions, QStringList());
    }

    // Edits that keep coming faster than the quiet period are still saved while they come: the
    // longest wait runs from the first unsaved one.
    void steadyEditingIsSavedWithinTheLongestWait()
    {
        Book book;
        book.open();
        QSignalSpy saved(book.window.get(), &phonebook::PhonebookWindow::saveFinished);
        QElapsedTimer clock;
        clock.start();
        // Ends with the first finished save. The limit of ten longest waits keeps the loop from
        // running forever if no save comes.
        while (saved.isEmpty() && clock.elapsed() < qint64(10) * phonebook::PhonebookWindow::longestWaitMs) {
            book.click("Command1");
            // A third of the quiet period, so each click comes before the quiet period of the last
            // one has passed; only the longest wait can start the save.
            QTest::qWait(phonebook::PhonebookWindow::quietPeriodMs / 3);
        }
        // Fails with 0 if the loop ended by its time limit.
        QCOMPARE(saved.size(), 1);
        // How many clicks the save caught depends on timing, so just the old entries and the first
        // added one are compared.
        QVERIFY(book.names().startsWith(linesOf({"Иван", "Пётр", "Анна", "Введите имя абонента"})));
        book.window->close();
        // Each entry ends in one line break, so equal counts show that the edits made after the
        // background save were written at close.
        QCOMPARE(book.names().count("\r\n"), book.list("List1")->listCount());
    }

    // A background save never writes over a change made by another program: the edits wait for
    // the question at close.
    void backgroundSaveLeavesOutsideChangesAlone()
    {
        testing::ServiceRecorder recorder;
        Book book;
        book.open();
        book.write("ab.dll", "Чужое\r\n");
        // Read back once here so that the later comparison uses exactly the bytes on disk.
        const QByteArray outside = book.names();
        book.click("Command1");
        // Long enough for a background save to have come due.
        QTest::qWait(phonebook::PhonebookWindow::longestWaitMs + 500);
        QCOMPARE(book.names(), outside);
        // The numbers were not touched outside, but they are held back as well, which keeps the
        // pair from being half new.
        QCOMPARE(book.numbers(), linesOf({"111", "222", "333"}));
        QCOMPARE(recorder.choiceQuestions.size(), 0);
        book.window->close();
        QCOMPARE(recorder.choiceQuestions.size(), 1);
        // The recorder's choice is left at its default, with which the window stays open.
        QVERIFY(book.window->isVisible());
    }

    // Without an edit since the load, no way of ending writes: both files stay byte for byte and
    // inode for inode, and nothing is asked, also when another program changed one meanwhile.
    void noEditNoWrite_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("close") << "close";
        QTest::newRow("end of session") << "session";
        QTest::newRow("after a background tick") << "tick";
    }
    // Ends the window in three ways without having edited anything and compares bytes, inodes and
    // questions.
    void noEditNoWrite()
    {
        QFETCH(QString, end);
        testing::ServiceRecorder recorder;
        Book book;
        // A rewrite that ended its lines in CR LF would change these bytes and so be noticed.
        book.write("ab.dll", "a\nb"); // LF, no final line break
        // Catches a save that replaces the file by renaming a new one over it: the content could
        // be the same, but the inode would differ.
        const auto inode = [&book](const char *name) {
            struct stat status = {};
            ::stat(QFile::encodeName(book.dir.filePath(name)).constData(), &status);
            return status.st_ino;
        };
        const auto namesInode = inode("ab.dll");
        book.open();
        book.write("tel.dll", "9\r\n"); // in place, by another program
        // Taken after the outside write, so it is the state the window must leave alone.
        const auto numbersInode = inode("tel.dll");
        if (end == "tick")
            QTest::qWait(phonebook::PhonebookWindow::longestWaitMs + 300);
        if (end == "session")
            book.window->endSession();
        else
            book.window->close();
        QVERIFY(!book.window->isVisible());
        QCOMPARE(book.names(), QByteArray("a\nb"));
        QCOMPARE(book.numbers(), QByteArray("9\r\n"));
        QCOMPARE(inode("ab.dll"), namesInode);
        QCOMPARE(inode("tel.dll"), numbersInode);
        QCOMPARE(recorder.questions, QStringList());
        QCOMPARE(recorder.choiceQuestions, QStringList());
    }

    // An edit made while a background save runs is saved by the next one, within the longest
    // wait, also when the save took longer than that wait.
    void editDuringBackgroundSaveIsSavedNext_data()
    {
        // How long the first save is held after the second edit, in milliseconds.
        QTest::addColumn<int>("saveMs");
        QTest::newRow("quick save") << 0;
        QTest::newRow("save slower than the longest wait") << phonebook::PhonebookWindow::longestWaitMs + 300;
    }
    // Holds a background save halfway, deletes a pair meanwhile, lets the save go and expects a
    // second save to bring the delete to disk.
    void editDuringBackgroundSaveIsSavedNext()
    {
        QFETCH(int, saveMs);
        // Set by the test and read by the thread that saves, hence atomic. Declared before the
        // book, because the callback in the window refers to it.
        std::atomic<bool> release = false;
        Book book;
        book.open([&release](phonebook::SaveStep step) -> std::optional<phonebook::Fault> {
            // Holds the save at this step until the test lets go. The flag stays set afterwards,
            // so the second save passes without a stop.
            while (step == phonebook::SaveStep::NamesWritten && !release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return std::nullopt;
        });
        QSignalSpy saved(book.window.get(), &phonebook::PhonebookWindow::saveFinished);
        book.click("Command1");
        // The delete below must fall into a running save; without this wait it could still be
        // caught by the first one.
        QTRY_VERIFY(book.window->saving());
        book.clickItem("List1", 0);
        book.click("Command2");
        QTest::qWait(saveMs);
        release = true;
        // The end of the held save. The time for the next one is measured from here.
        QVERIFY(saved.wait());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(saved.wait(phonebook::PhonebookWindow::longestWaitMs + 500));
        // In the slow row the second edit has already waited longer than the longest wait when the
        // first save ends, and it must still be saved within one such wait from then.
        QVERIFY(clock.elapsed() <= phonebook::PhonebookWindow::longestWaitMs + 200);
        // The add was in the first save and the delete of row 0 in the second, so Иван and 111 are
        // gone and the prompts are there.
        QCOMPARE(book.names(), linesOf({"Пётр", "Анна", "Введите имя абонента"}));
        QCOMPARE(book.numbers(), linesOf({"222", "333", "Введите номер абоенета"}));
    }

    // The first failed background save is told at once with the file and the reason; the next
    // ones are not, and they are tried later and later.
    void failedBackgroundSaveIsToldOnce()
    {
        testing::ServiceRecorder recorder;
        Book book;
        // Fails each save that gets as far as the numbers, so the retries fail too.
        book.open(failAt(phonebook::SaveStep::NumbersWritten, "ошибка ввода-вывода"));
        QSignalSpy saved(book.window.get(), &phonebook::PhonebookWindow::saveFinished);
        book.click("Command1");
        QVERIFY(saved.wait(phonebook::PhonebookWindow::longestWaitMs + 2000));
        // Retried, since the message may come slightly after the signal.
        QTRY_COMPARE(recorder.messages.size(), 1);
        QVERIFY(recorder.messages[0].contains(QDir::toNativeSeparators(book.dir.filePath("tel.dll")) + "»"));
        QVERIFY(recorder.messages[0].contains("ошибка ввода-вывода"));
        QElapsedTimer clock;
        clock.start();
        book.click("Command1");
        QVERIFY(saved.wait(4 * phonebook::PhonebookWindow::longestWaitMs));
        // After one failure the next try waits at least twice the quiet period; 50 ms are allowed
        // for timers that fire a little early.
        QVERIFY2(clock.elapsed() >= 2 * phonebook::PhonebookWindow::quietPeriodMs - 50,
                 qPrintable(QString::number(clock.elapsed())));
        // Gives a second message time to appear before the count is checked.
        QTest::qWait(50);
        QCOMPARE(recorder.messages.size(), 1);
    }

    // A disk that keeps failing is tried later and later also while the edits go on: the
    // longest wait grows with the quiet period, so the fourth try comes well after the third.
    void failingDiskIsTriedLessOftenUnderSteadyEditing()
    {
        testing::ServiceRecorder recorder;
        QElapsedTimer clock;
        clock.start();
        // Guards the list of times, which is filled by the callback on the saving thread and read
        // by the test.
        std::mutex mutex;
        QList<qint64> tries;
        Book book;
        book.open([&](phonebook::SaveStep step) -> std::optional<phonebook::Fault> {
            if (step != phonebook::SaveStep::NamesWritten)
                return std::nullopt;
            const std::lock_guard lock(mutex);
            // Notes when the try reached the disk step, not when its end was reported, so the gaps
            // measure the schedule itself.
            tries << clock.elapsed();
            return phonebook::Fault{"ошибка ввода-вывода"};
        });
        QSignalSpy saved(book.window.get(), &phonebook::PhonebookWindow::saveFinished);
        // Keeps clicking until four saves have failed, with twenty longest waits as a limit
        // against an endless loop.
        while (saved.size() < 4 && clock.elapsed() < qint64(20) * phonebook::PhonebookWindow::longestWaitMs) {
            book.click("Command1");
            QTest::qWait(phonebook::PhonebookWindow::quietPeriodMs / 3);
        }
        QCOMPARE(saved.size(), 4);
        const std::lock_guard lock(mutex);
        // With a longest wait that did not grow, steady clicks would bring the fourth try about
        // one such wait after the third. At least two are demanded, less 100 ms for timer
        // inaccuracy.
        QVERIFY2(tries[3] - tries[2] >= 2 * phonebook::PhonebookWindow::longestWaitMs - 100,
                 qPrintable(QString::number(tries[3] - tries[2])));
        // Four failures, one message.
        QCOMPARE(recorder.messages.size(), 1);
    }

    // A save that stopped after its commit record (a rename failed) is finished by this program
    // at close: the pair on disk is whole and new, with no record left for the next start, and
    // nothing is asked, also when it was the save at close itself that stopped, and also when
    // another program has changed a file meanwhile (a question about that change, answered
    // "Закрыть без сохранения", would leave the pair mixed).
    void committedSaveIsFinishedAtClose_data()
    {
        QTest::addColumn<bool>("inTheBackground");
        QTest::addColumn<bool>("outsideChange");
        QTest::newRow("background save stopped") << true << false;
        QTest::newRow("background save stopped, then a file changed") << true << true;
        QTest::newRow("save at close stopped") << false << false;
    }
    // Stops one save after its commit record is written, in the background or at close, and
    // expects the close to complete that save instead of starting over or asking.
    void committedSaveIsFinishedAtClose()
    {
        QFETCH(bool, inTheBackground);
        QFETCH(bool, outsideChange);
        testing::ServiceRecorder recorder;
        recorder.choice = 1; // "Закрыть без сохранения", were it asked
        // Counts down in the callback: the first save to reach the step fails, later ones pass, so
        // finishing at close can succeed.
        int failures = 1;
        Book book;
        book.open([&failures](phonebook::SaveStep step) -> std::optional<phonebook::Fault> {
            // At this step the names have been replaced but the numbers have not.
            if (step != phonebook::SaveStep::NamesReplaced || failures == 0)
                return std::nullopt;
            --failures;
            return phonebook::Fault{"ошибка ввода-вывода"};
        });
        QSignalSpy saved(book.window.get(), &phonebook::PhonebookWindow::saveFinished);
        book.click("Command1");
        if (inTheBackground) {
            QVERIFY(saved.wait(phonebook::PhonebookWindow::longestWaitMs + 2000));
            QCOMPARE(book.numbers(), linesOf({"111", "222", "333"})); // mixed: new names, old numbers
            QVERIFY(QFileInfo::exists(phonebook::commitRecordPath(book.dir.path())));
        }
        // This replaces the old numbers while the commit record still waits to be completed.
        if (outsideChange)
            book.write("tel.dll", "999\r\n");
        book.window->close();
        // Shows that the injected fault was really met; otherwise the row for the save at close
        // would pass without testing anything.
        QCOMPARE(failures, 0);
        QVERIFY(!book.window->isVisible());
        QCOMPARE(book.names(), linesOf({"Иван", "Пётр", "Анна", "Введите имя абонента"}));
        // Also expected after the outside change: the record is completed, so the 999 written
        // meanwhile gives way to the new numbers.
        QCOMPARE(book.numbers(), linesOf({"111", "222", "333", "Введите номер абоенета"}));
        QVERIFY(!QFileInfo::exists(phonebook::commitRecordPath(book.dir.path())));
        QCOMPARE(recorder.questions, QStringList());
        QCOMPARE(recorder.choiceQuestions, QStringList());
    }

    // What an earlier save left, at the start: a record that cannot be applied is told once and
    // kept with the file it names, while the window's own saves and close go on beside it; an
    // older program's record of a folder since moved is finished without a word.
    void leftoverRecordAtStart_data()
    {
        QTest::addColumn<bool>("older");
        QTest::newRow("a record whose new names file is gone") << false;
        QTest::newRow("an older program's record, the folder since moved") << true;
    }
    // Both kinds of record describe a book of four entries while the files hold three, so the
    // presence of Вера tells whether the record was applied.
    void leftoverRecordAtStart()
    {
        QFETCH(bool, older);
        testing::ServiceRecorder recorder;
        Book book;
        const QStringList names = {"Иван", "Пётр", "Анна", "Вера"};
        const QStringList numbers = {"111", "222", "333", "444"};
        const QByteArray namesBytes = linesOf(names);
        const QByteArray numbersBytes = linesOf(numbers);
        const QByteArray namesFile = ".ab.dll.abonentnik-Xy34Zw";
        const QByteArray numbersFile = ".tel.dll.abonentnik-Ab12Cd";
        // The new numbers file exists in both rows. The new names file is written just in the
        // older row, and its absence is what makes the other record impossible to apply.
        book.write(numbersFile, numbersBytes);
        if (older) {
            book.write(namesFile, namesBytes);
            // Builds one line of the record: source path, target path and size, separated by tabs,
            // followed by two fixed fields. The paths are percent-encoded, so "/moved" becomes
            // "%2Fmoved". The size must match the file: four names of four letters with CR LF make
            // 24 bytes, the four numbers 20.
            const auto step = [](const QByteArray &file, const QByteArray &target, const QByteArray &bytes) {
                // A folder that does not exist here, so the record can be finished only by the
                // file names within the present folder.
                const QByteArray moved = "/moved/away/base/";
                return (moved + file).toPercentEncoding() + '\t' + (moved + target).toPercentEncoding() + '\t'
                       + QByteArray::number(bytes.size()) + "\t2049\t12\n";
            };
            book.write(".abonentnik-commit", "abonentnik commit 2\n" + step(namesFile, "ab.dll", namesBytes)
                                                 + step(numbersFile, "tel.dll", numbersBytes) + "end\n");
        } else {
            book.write(".abonentnik-commit-Rr56Tt",
                       fixtures::recordNaming(namesFile, namesBytes, numbersFile, numbersBytes));
        }
        book.open();
        // With 0 expected this passes at once, so the count is checked again at the end.
        QTRY_COMPARE(recorder.messages.size(), older ? 0 : 1);
        if (!older)
            QVERIFY2(recorder.messages[0].contains("ничего не потеряно"), qPrintable(recorder.messages[0]));
        const QStringList shown = older ? names : QStringList({"Иван", "Пётр", "Анна"});
        QCOMPARE(book.list("List1")->items(), shown);
        book.click("Command1");
        book.window->close();
        QVERIFY(!book.window->isVisible());
        // The window is hidden but still exists, so its list can be read.
        QCOMPARE(book.list("List1")->items(), shown + QStringList({"Введите имя абонента"}));
        QCOMPARE(book.names(), linesOf(shown + QStringList({"Введите имя абонента"})));
        // Takes as many numbers as there were names shown: all four with the older record,
        // otherwise 111, 222 and 333, and then the added prompt.
        QCOMPARE(book.numbers(),
                 linesOf(QStringList(numbers.mid(0, shown.size())) << "Введите номер абоенета"));
        const QStringList left = QDir(book.dir.path()).entryList(QDir::Files | QDir::Hidden);
        // The record that could not be applied and the numbers file it names stay, although the
        // window has saved its own pair beside them.
        QCOMPARE(left.contains(".abonentnik-commit-Rr56Tt"), !older);
        QCOMPARE(left.contains(numbersFile), !older);
        QCOMPARE(left.contains(".abonentnik-commit"), false);
        QCOMPARE(recorder.messages.size(), older ? 0 : 1);
        QCOMPARE(recorder.questions, QStringList());
        QCOMPARE(recorder.choiceQuestions, QStringList());
    }

    // Closing never waits forever for a save: after a while it asks, "Да" waits on, "Нет" closes
    // without it, leaving the old pair whole.
    void hungSaveIsAskedAbout()
    {
        testing::ServiceRecorder recorder;
        // Stands for "Нет", closing without the save.
        recorder.answer = false;
        // Shared ownership, because the held save can outlive the window: the flag must exist for
        // as long as either the test or the callback uses it.
        auto release = std::make_shared<std::atomic<bool>>(false);
        Book book;
        const QByteArray oldNames = book.names();
        book.open([release](phonebook::SaveStep step) -> std::optional<phonebook::Fault> {
            while (step == phonebook::SaveStep::NamesWritten && !*release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Once let go, the save is stopped by a fault instead of completing, so it cannot
            // replace the old files after the user chose to close without it.
            return phonebook::Fault{"остановлено"};
        });
        book.click("Command1");
        QElapsedTimer clock;
        clock.start();
        book.window->close();
        QVERIFY(!book.window->isVisible());
        // Qt's coarse timers may fire up to five percent early, so nine tenths of the waiting time
        // are demanded.
        QVERIFY(clock.elapsed() >= phonebook::PhonebookWindow::patientWaitMs * 9 / 10); // a coarse timer
        QCOMPARE(recorder.questions.size(), 1);
        QVERIFY2(recorder.questions[0].contains("не заканчивается"), qPrintable(recorder.questions[0]));
        // Destroyed while the save is still held, so its end comes when there is no window left to
        // receive it.
        book.window.reset(); // the held save reports to nobody
        *release = true;
        // Time for the released save to come to its end before the files are checked.
        QTest::qWait(100);
        QCOMPARE(book.names(), oldNames);
    }

    // While closing waits for a save, a click on a button waits too: it changes nothing that
    // the save at close writes.
    void clicksWaitWhileClosingWaitsForSave()
    {
        testing::ServiceRecorder recorder;
        // Shared with the timer below and the callback, so the flag does not depend on which of
        // them finishes last.
        auto release = std::make_shared<std::atomic<bool>>(false);
        Book book;
        book.open([release](phonebook::SaveStep step) -> std::optional<phonebook::Fault> {
            while (step == phonebook::SaveStep::NamesWritten && !*release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return std::nullopt;
        });
        book.click("Command1");
        // Makes sure that the close finds a running save to wait for.
        QTRY_VERIFY(book.window->saving());
        QPushButton *add = book.button("Command1");
        QWindow *window = book.window->windowHandle();
        // The window system delivers mouse events to the window, not to a widget, so the button's
        // centre is needed in window and in screen coordinates.
        const QPoint local = add->mapTo(book.window.get(), add->rect().center());
        const QPoint global = add->mapToGlobal(add->rect().center());
        // Queued as the window system queues a click, while the close waits.
        QTimer::singleShot(100, [=] {
            using Events = QWindowSystemInterface;
            // Asynchronous delivery puts the event into the window system's queue, where a waiting
            // close can leave it. QTest::mouseClick would hand it straight to the button and pass
            // the queue by.
            Events::handleMouseEvent<Events::AsynchronousDelivery>(window, local, global, Qt::LeftButton,
                                                                   Qt::LeftButton, QEvent::MouseButtonPress);
            // On release no button is held any more, hence NoButton for the state.
            Events::handleMouseEvent<Events::AsynchronousDelivery>(
                window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
        });
        // 400 ms after the click is queued, so the click falls into the wait and not behind it.
        QTimer::singleShot(500, [release] { *release = true; });
        book.window->close();
        QVERIFY(!book.window->isVisible());
        // Three loaded names and the one added before the close; a click that got through would
        // have made five.
        QCOMPARE(book.list("List1")->listCount(), 4);
        QCOMPARE(book.names(), linesOf({"Иван", "Пётр", "Анна", "Введите имя абонента"}));
        QCOMPARE(recorder.questions, QStringList());
    }

    void accessibleNames_data()
    {
        QTest::addColumn<QString>("name");
        // What a screen reader is given. For the text boxes it describes the field and not the
        // prompt in it, and for the label it is the word without the spaces between its letters.
        QTest::addColumn<QString>("spoken");
        QTest::newRow("List1") << "List1"
                               << "Имена абонентов";
        QTest::newRow("List2") << "List2"
                               << "Номера абонентов";
        QTest::newRow("Text1") << "Text1"
                               << "Имя абонента";
        QTest::newRow("Text2") << "Text2"
                               << "Номер абонента";
        QTest::newRow("Label1") << "Label1"
                                << "Абонентник";
        QTest::newRow("Command1") << "Command1"
                                  << "Добавить";
        QTest::newRow("Command2") << "Command2"
                                  << "Удалить";
        QTest::newRow("Command5") << "Command5"
                                  << "Выход";
    }
    void accessibleNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, spoken);
        Book book;
        book.open();
        // The interface belongs to Qt's cache, so it is not deleted here.
        QAccessibleInterface *control =
            QAccessible::queryAccessibleInterface(child<QWidget>(book.window.get(), name));
        QVERIFY(control);
        QCOMPARE(control->text(QAccessible::Name), spoken);
    }

    void longListHasNoLimit()
    {
        // 40000 entries go past 32767, the largest signed 16-bit index.
        Book book(numbered("и", 40000), numbered("т", 40000));
        book.open();
        common::ListBox *names = book.list("List1");
        names->setFocus();
        QTest::keyClick(names, Qt::Key_Down);
        QTest::keyClick(names, Qt::Key_End);
        QCOMPARE(book.list("List2")->listIndex(), 39999);
        // Deletes the last pair, row 39999, and the add that follows brings the count back to
        // 40000. The file must therefore hold numbers 0 to 39998 and then the prompt.
        book.click("Command2");
        book.click("Command1");
        QCOMPARE(names->listCount(), 40000);
        book.window->close();
        QStringList expected = numbered("т", 39999);
        expected << "Введите номер абоенета";
        QCOMPARE(book.numbers(), linesOf(expected));
    }

    // A million entries through open, a delete in the middle, an add and the close: both files
    // come back byte for byte with just those changes, each in its own encoding.
    void millionEntriesRoundTrip()
    {
        constexpr int entries = 1'000'000;
        constexpr int deleted = 500'000;
        QByteArray names;
        QByteArray numbers;
        QByteArray namesAfter;
        QByteArray numbersAfter;
        for (int i = 0; i < entries; ++i) {
            // The word is written directly as code page 1251 bytes, which spares encoding the text
            // a million times.
            const QByteArray name =
                "\xC0\xE1\xEE\xED\xE5\xED\xF2 " + QByteArray::number(i) + "\r\n"; // Абонент
            // This literal is UTF-8 and has no mark in front, so the two files differ in encoding
            // and each must keep its own.
            const QByteArray number = "№ " + QByteArray::number(i) + "\r\n";
            names += name;
            numbers += number;
            // The expected files are built alongside the originals, leaving out the one pair that
            // will be deleted.
            if (i != deleted) {
                namesAfter += name;
                numbersAfter += number;
            }
        }
        namesAfter += linesOf({"Введите имя абонента"});
        // The added number must be written in UTF-8 like the rest of its file, while the name
        // above it is in code page 1251.
        numbersAfter += QStringLiteral("Введите номер абоенета\r\n").toUtf8();
        Book book({}, {});
        book.write("ab.dll", names);
        book.write("tel.dll", numbers);
        book.open();
        QCOMPARE(book.list("List2")->listCount(), entries);
        // Set directly instead of by a click, and the other list must follow all the same.
        book.list("List1")->setListIndex(deleted);
        QCOMPARE(book.list("List2")->text(), QStringLiteral("№ %1").arg(deleted));
        book.click("Command2");
        book.click("Command1");
        QCOMPARE(book.list("List1")->listCount(), entries);
        // The entry after the deleted one has moved up, so row 500000 now shows number 500001. The
        // count is a million again because one pair went and one came.
        QCOMPARE(book.list("List1")->itemText(deleted), QStringLiteral("Абонент %1").arg(deleted + 1));
        book.window->close();
        QCOMPARE(book.names(), namesAfter);
        QCOMPARE(book.numbers(), numbersAfter);
    }

    // A book of as many lines as the largest count read opens whole and for editing.
    void bookOfTheLargestLineCountOpens()
    {
        testing::ServiceRecorder recorder;
        Book book({}, {});
        // Nothing but line breaks: each one ends an empty entry, so the number of bytes is the
        // number of lines.
        const QByteArray lines(phonebook::largestLineCount, '\n');
        book.write("ab.dll", lines);
        book.write("tel.dll", lines);
        book.open();
        QCOMPARE(book.list("List1")->listCount(), phonebook::largestLineCount);
        QCOMPARE(book.list("List2")->listCount(), phonebook::largestLineCount);
        book.window->close();
        QVERIFY(!book.window->isVisible());
        QCOMPARE(recorder.messages, QStringList());
        QCOMPARE(recorder.questions, QStringList());
    }

    // One window per folder: the second lock on a folder finds it taken, another folder is free.
    // (A second start bringing the holder's window to the front takes a session bus and a window
    // manager: tests/activation.py.)
    void folderLockAllowsOneWindowPerFolder()
    {
        QTemporaryDir root;
        // The test does not create this folder, nor the other one below, yet the lock is expected
        // to be held.
        const QString folder = root.filePath("base");
        // On the heap so that it can be released in the middle of the test.
        auto first = std::make_unique<phonebook::BookLock>(folder);
        QCOMPARE(first->state(), phonebook::BookLock::State::Held);
        // Both locks live in one process, so the second must be refused even there. Record locks
        // taken with fcntl would not conflict within a process.
        phonebook::BookLock second(folder);
        QCOMPARE(second.state(), phonebook::BookLock::State::Taken);
        // Empty because the holder is the same user.
        QCOMPARE(second.otherUser(), QString());
        phonebook::BookLock elsewhere(root.filePath("other"));
        QCOMPARE(elsewhere.state(), phonebook::BookLock::State::Held);
        // Nobody serves: the asking start gives up after its time.
        std::optional<bool> activated;
        // The answer comes later through the callback. The optional tells "no answer yet" from the
        // answer false, which is expected after 300 ms.
        phonebook::BookActivation::activateHolder(
            folder, 0, this, [&](bool answer) { activated = answer; }, 300);
        QTRY_VERIFY(activated.has_value());
        QVERIFY(!*activated);

        first.reset();
        // Releasing the first lock is enough for the next one to succeed.
        QCOMPARE(phonebook::BookLock(folder).state(), phonebook::BookLock::State::Held);
    }

    // The bus is asked once at start, without the bus library: one that accepts the connection
    // and never answers is told from one that answers, within the time given.
    void sessionBusThatNeverAnswersIsTold_data()
    {
        QTest::addColumn<QString>("bus");
        // The real bus gets far longer, so a slow machine does not make it look silent; the others
        // need to show just that the wait is bounded.
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("answers");
        QTest::newRow("accepts and never answers") << "deaf" << 500 << false;
        QTest::newRow("no socket at the path") << "missing" << 500 << false;
        QTest::newRow("a real bus") << "real" << 10000 << true;
        QTest::newRow("not a local socket: left to the bus library") << "tcp" << 500 << true;
    }
    void sessionBusThatNeverAnswersIsTold()
    {
        QFETCH(QString, bus);
        QFETCH(int, timeoutMs);
        QFETCH(bool, answers);
        QTemporaryDir root;
        const QByteArray path = QFile::encodeName(root.filePath("bus"));
        QByteArray address = "unix:path=" + path;
        int listening = -1;
        QProcess daemon;
        if (bus == "deaf") {
            // Connections wait in the queue of a socket nobody accepts on, and nobody answers.
            listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // Zeroed, so the path copied into it is followed by a terminating null. The path must
            // fit into sun_path, which is a short fixed array.
            sockaddr_un name{};
            name.sun_family = AF_UNIX;
            std::copy(path.begin(), path.end(), name.sun_path);
            QVERIFY(::bind(listening, reinterpret_cast<const sockaddr *>(&name), sizeof name) == 0);
            QVERIFY(::listen(listening, 8) == 0);
        } else if (bus == "real") {
            // The daemon prints its address on standard output, from where it is read below;
            // --nofork keeps it a child that can be killed at the end.
            daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
            if (!daemon.waitForStarted())
                QSKIP("dbus-daemon is not installed");
            QVERIFY(daemon.waitForReadyRead(10000));
            // Removes the line break after the printed address.
            address = daemon.readLine().trimmed();
        } else if (bus == "tcp") {
            address = "tcp:host=localhost,port=1";
        }
        const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // sessionBusAnswers() is given a timeout but no address, so the bus to ask is set through
        // the environment.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QElapsedTimer clock;
        clock.start();
        const bool told = phonebook::sessionBusAnswers(timeoutMs);
        const qint64 elapsed = clock.elapsed();
        // Put back before the checks, since a failed one returns at once and would leave the
        // address for the tests that follow.
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
        if (listening >= 0)
            ::close(listening);
        daemon.kill();
        daemon.waitForFinished();
        QCOMPARE(told, answers);
        QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed))); // a hang, not a speed
    }

    // Writes a lock file naming a process that no longer exists, with the program and this host,
    // and expects the folder to be free.
    void lockOfAProcessThatDiedIsTakenOver()
    {
        QTemporaryDir root;
        // The child exits at once and is waited for, which yields a number that belonged to a real
        // process that has ended. It leaves through _exit so that none of the parent's exit
        // handlers run in it.
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        QVERIFY(child > 0);
        ::waitpid(child, nullptr, 0);
        QFile lock(root.filePath(".abonentnik.lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(child) + "\nphonebook_window_tests\n"
                   + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();
        QCOMPARE(phonebook::BookLock(root.path()).state(), phonebook::BookLock::State::Held);
    }

    // The kernel is the judge of the lock: what the lock file holds, and whose it was, never locks
    // anyone out; what is not a regular file is neither followed nor waited on, and named.
    void lockPathOfAnyKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("problem");
        QTest::newRow("empty, from a power cut") << "empty" << true << "";
        QTest::newRow("garbage") << "garbage" << true << "";
        QTest::newRow("another host's") << "other host" << true << "";
        QTest::newRow("stale in a read-only folder") << "read-only" << true << "";
        QTest::newRow("dangling symlink") << "dangling" << false << "это символьная ссылка";
        QTest::newRow("symlink to a zero device") << "zero device" << false << "это символьная ссылка";
        QTest::newRow("folder") << "folder" << false << "это папка, а не файл";
        QTest::newRow("FIFO") << "fifo" << false << "это не обычный файл";
    }
    // Puts something at the lock's path, takes the lock and checks the state, the reason given and
    // that the thing itself is unchanged.
    void lockPathOfAnyKind()
    {
        QFETCH(QString, kind);
        QFETCH(bool, held);
        QFETCH(QString, problem);
        QTemporaryDir root;
        const QString path = root.filePath(".abonentnik.lock");
        const QByteArray native = QFile::encodeName(path);
        const QString device = root.filePath("device");
        // The kinds that are regular files with some content. The others are made in the branches
        // below.
        const QMap<QString, QByteArray> contents = {{"empty", ""},
                                                    {"garbage", "\x01\xFF\n"},
                                                    {"other host", "4242\nabonentnik\nfar-away\n"},
                                                    {"read-only", "1\nabonentnik\nhere\n"}};
        // Also true for "empty", which creates a file of zero bytes.
        if (contents.contains(kind)) {
            QFile lock(path);
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(contents[kind]);
        }
        if (kind == "read-only") {
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
            // Neither the file nor the folder can now be written, yet the lock is expected to be
            // held.
            QVERIFY(QFile::setPermissions(root.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else if (kind == "dangling") {
            QVERIFY(QFile::link(root.filePath("nowhere"), path));
        } else if (kind == "zero device") {
            // The test's own device node: a lock that followed the link would lock or write it,
            // never the machine's /dev/zero.
            if (const QString reason = testing::makeDevice(device, testing::zeroDevice); !reason.isEmpty())
                QSKIP(qPrintable(reason));
            QVERIFY(QFile::link(device, path));
        } else if (kind == "folder") {
            QVERIFY(QDir(root.path()).mkdir(".abonentnik.lock"));
        } else if (kind == "fifo") {
            // Opening a FIFO for reading normally blocks until someone opens it for writing, so a
            // careless open would hang here.
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        }
        // Compared again after the lock is gone. In the rows without a device both values describe
        // a path where nothing was made.
        const QString deviceBefore = testing::deviceIdentity(device);
        {
            const phonebook::BookLock lock(root.path());
            // Must come after the lock is taken, or the read-only row would not be tested, and
            // before the checks, so that the folder can be removed even if one fails.
            QFile::setPermissions(root.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QCOMPARE(lock.state(),
                     held ? phonebook::BookLock::State::Held : phonebook::BookLock::State::Unlockable);
            QCOMPARE(lock.problem(), problem);
            // The first lock is still alive in this block, so a second one on the same folder has
            // to find it taken.
            if (held)
                QCOMPARE(phonebook::BookLock(root.path()).state(), phonebook::BookLock::State::Taken);
        }
        // Nothing that was there is replaced or followed.
        QCOMPARE(testing::deviceIdentity(device), deviceBefore);
        // Opening a dangling link with permission to create would bring its target into being.
        if (kind == "dangling")
            QVERIFY(!QFileInfo::exists(root.filePath("nowhere")));
        if (kind == "folder")
            QVERIFY(QFileInfo(path).isDir());
        if (kind == "fifo") {
            struct stat status = {};
            // lstat describes what stands at the path itself and does not follow a link.
            QCOMPARE(::lstat(native.constData(), &status), 0);
            QVERIFY(S_ISFIFO(status.st_mode));
        }
    }

    // A living holder in another process keeps the folder however its lock file looks; once it is
    // killed, the next start holds the folder.
    void lockDiesWithItsHolder()
    {
        QTemporaryDir root;
        // Carries one byte from the child to the parent, so the parent tries the folder only after
        // the child has its lock.
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const phonebook::BookLock lock(root.path());
            // A child that could not lock reports it as well, so that the parent's read does not
            // wait for nothing.
            const char byte = lock.state() == phonebook::BookLock::State::Held ? 'h' : 'x';
            [[maybe_unused]] const ssize_t written = ::write(ready[1], &byte, 1);
            ::pause();
            ::_exit(0);
        }
        QVERIFY(child > 0);
        char byte = 0;
        // Blocks until the child has reported.
        QCOMPARE(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        QCOMPARE(byte, 'h');
        QFile lockFile(root.filePath(".abonentnik.lock"));
        QVERIFY(lockFile.open(QIODevice::WriteOnly | QIODevice::Truncate)); // its content does not matter
        lockFile.close();
        const phonebook::BookLock taken(root.path());
        QCOMPARE(taken.state(), phonebook::BookLock::State::Taken);
        QCOMPARE(taken.otherUser(), QString()); // this user's own process
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // The child was killed without running any destructor, so it is the kernel that gave up
        // the lock. Waiting for the child first ensures that it has really ended.
        QCOMPARE(phonebook::BookLock(root.path()).state(), phonebook::BookLock::State::Held);
    }

    // Nobody but its owner can open the lock file to lock it, also one an older version left
    // readable by everyone.
    void lockFileIsReadableByItsOwnerOnly_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("created") << false;
        QTest::newRow("left readable by everyone") << true;
    }
    void lockFileIsReadableByItsOwnerOnly()
    {
        QFETCH(bool, existing);
        QTemporaryDir root;
        // Lets other users enter the folder, so that a refusal can come just from the mode of the
        // lock file itself.
        QVERIFY(QFile::setPermissions(root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                       | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                       | QFileDevice::ExeOther));
        const QByteArray path = QFile::encodeName(root.filePath(".abonentnik.lock"));
        if (existing)
            QVERIFY(createReadableByEveryone(path));
        const phonebook::BookLock lock(root.path());
        QCOMPARE(lock.state(), phonebook::BookLock::State::Held);
        struct stat status = {};
        QCOMPARE(::stat(path.constData(), &status), 0);
        // The mask keeps the permission bits and drops the file type, which st_mode also contains.
        QCOMPARE(status.st_mode & 07777, mode_t(0600));
        const std::optional<passwd> other = anotherUser();
        if (!other)
            QSKIP("not run as root: no other user to try the lock file as");
        // Tries to open the file as the other user and returns a letter: 'o' for opened, 'e' for
        // permission denied, '?' for another error, so that a missing file is not taken for a
        // refusal.
        const auto [child, opened] = runAs(*other, [&path] {
            const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
            return fd >= 0 ? 'o' : errno == EACCES ? 'e' : '?';
        });
        // Stopped before the check, which would return on failure and leave the child running.
        stop(child);
        QCOMPARE(opened, 'e');
    }

    // A lock that another user holds on this user's lock file, which they opened while an older
    // version left it readable by everyone, is no window of this book: the start replaces it and
    // holds the book. Several starts at once against such a lock end with exactly one holding it
    // and the others finding this user's window, round after round.
    void lockOfAnotherUserIsReplaced_data()
    {
        QTest::addColumn<int>("starts");
        // Repeated because the outcome of simultaneous starts depends on timing.
        QTest::addColumn<int>("rounds");
        QTest::newRow("one start") << 1 << 1;
        QTest::newRow("eight starts at once") << 8 << 30;
    }
    void lockOfAnotherUserIsReplaced()
    {
        QFETCH(int, starts);
        QFETCH(int, rounds);
        const std::optional<passwd> other = anotherUser();
        if (!other)
            QSKIP("not run as root: cannot become another user to hold the lock");
        QTemporaryDir root;
        // Other users must be able to enter the folder to open the lock file in it.
        QCOMPARE(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
        const QByteArray path = QFile::encodeName(root.filePath(".abonentnik.lock"));
        for (int round = 0; round < rounds; ++round) {
            ::unlink(path.constData());
            // Each round begins with a new file that everyone can read, which the other user's
            // process then locks.
            QVERIFY(createReadableByEveryone(path));
            const auto [neighbour, locked] = runAs(*other, [&path] {
                // Opening for reading is enough to take an exclusive flock, so read permission
                // alone lets another user hold the file.
                const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW);
                return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'l' : '?';
            });
            QCOMPARE(locked, 'l');
            // Each start in a process of its own, all let go at once.
            int go[2];
            // Brings back one letter from each start.
            int told[2];
            QCOMPARE(::pipe(go), 0);
            QCOMPARE(::pipe(told), 0);
            QList<pid_t> children;
            // The children are all created first and wait on the pipe, so that their attempts
            // overlap as closely as possible.
            for (int i = 0; i < starts; ++i) {
                const pid_t start = ::fork();
                if (start == 0) {
                    char byte = 0;
                    ::close(go[1]);
                    // Nothing is ever written to this pipe. The read returns when the last writing
                    // end is closed, which is why each child closes its own copy first and the
                    // parent's close then lets them all go.
                    [[maybe_unused]] const ssize_t waited = ::read(go[0], &byte, 1);
                    const phonebook::BookLock lock(root.path());
                    // 'h' is a held lock, 't' one taken by this same user, and '?' covers anything
                    // else, including a lock still attributed to the other user.
                    byte = lock.state() == phonebook::BookLock::State::Held ? 'h'
                           : lock.state() == phonebook::BookLock::State::Taken && lock.otherUser().isEmpty()
                               ? 't'
                               : '?';
                    [[maybe_unused]] const ssize_t written = ::write(told[1], &byte, 1);
                    ::pause();
                    ::_exit(0);
                }
                children.append(start);
            }
            ::close(go[0]);
            ::close(go[1]);
            QByteArray outcomes;
            char byte = 0;
            // One byte per start. The children stay alive after writing, so the winner keeps its
            // lock until the others have made their attempt.
            while (outcomes.size() < starts && ::read(told[0], &byte, 1) == 1)
                outcomes += byte;
            ::close(told[0]);
            ::close(told[1]);
            // All children are stopped before the checks, since a failed one would return and
            // leave them behind.
            for (const pid_t start : children)
                stop(start);
            stop(neighbour);
            // The letters arrive in any order. Sorted, eight starts must give one 'h' and seven
            // 't', and a single start just 'h'.
            std::sort(outcomes.begin(), outcomes.end());
            QCOMPARE(outcomes, 'h' + QByteArray(starts - 1, 't'));
        }
        // After all rounds nothing else is left in the folder, such as a replaced lock file under
        // a temporary name.
        QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({".abonentnik.lock", ".abonentnik.lock-turn"}));
    }

    void endOfSessionSignalSaves_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGINT") << SIGINT;
    }
    // Adds a pair, sends the process the signal and expects the window to close by itself with the
    // pair saved.
    void endOfSessionSignalSaves()
    {
        QFETCH(int, signal);
        Book book({}, {});
        book.open();
        // Without this handler the signal's default action would end the test program.
        common::onEndSignal(book.window.get(), [&book] { book.window->endSession(); });
        book.click("Command1");
        QVERIFY(::raise(signal) == 0);
        // Retried while events are processed, so the close may also follow some time after the
        // signal.
        QTRY_VERIFY(!book.window->isVisible());
        QCOMPARE(book.names(), linesOf({"Введите имя абонента"}));
        QCOMPARE(book.numbers(), linesOf({"Введите номер абоенета"}));
    }

    // Nobody may be there to answer when the session ends: the window closes without a question
    // and without writing over what it must not write over.
    void endOfSessionAsksNothing_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("a file could not be read") << "unread";
        QTest::newRow("changed by another program") << "changed";
        QTest::newRow("the save fails") << "failing";
    }
    // Brings about each of the three obstacles, edits, ends the session and expects the numbers
    // untouched and no question asked.
    void endOfSessionAsksNothing()
    {
        QFETCH(QString, state);
        testing::ServiceRecorder recorder;
        Book book;
        // This obstacle must be there before the window loads the files; the outside change must
        // come after it.
        if (state == "unread") {
            QVERIFY(QFile::remove(book.dir.filePath("ab.dll")));
            QVERIFY(QDir(book.dir.path()).mkdir("ab.dll"));
        }
        book.open(state == "failing" ? failAt(phonebook::SaveStep::NamesWritten, "сбой")
                                     : phonebook::FaultInjector());
        if (state == "changed")
            book.write("tel.dll", "999\r\n");
        // Read after the outside change, so in that row the expected content is 999.
        const QByteArray numbers = book.numbers();
        // Gives the end of the session something to save; without an edit it would have no reason
        // to write or to ask.
        book.click("Command1");
        book.window->endSession();
        QVERIFY(!book.window->isVisible());
        QCOMPARE(book.numbers(), numbers);
        QCOMPARE(recorder.questions, QStringList());
        QCOMPARE(recorder.choiceQuestions, QStringList());
    }
};

// Generates main(), which runs the private slots of the class as tests. The include after it
// brings in the meta-object code, needed here because the Q_OBJECT class is defined in a source
// file and not in a header.
QTEST_MAIN(PhonebookWindowTests)
#include "tst_phonebook_window.moc"

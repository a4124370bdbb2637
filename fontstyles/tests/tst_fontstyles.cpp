/*
 * Works the font styles window as a user does, by mouse, Space, Tab and typing, and checks the
 * text box's font after it. boxFor() finds a check box by its object name, press() toggles it, and
 * verifyShownStyle() checks both the font set on the text box and the width of the laid out text,
 * so a style that is set but not drawn fails too. Each test makes its own window, so no state
 * passes between them.
 */
#include "fontstyles_window.h"
#include "testsupport.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTextBlock>
#include <QTextLayout>

using testing::child;

namespace {

enum class Toggle { Bold, Italic };
enum class By { Mouse, Space };

// The window gives its controls these object names, so renaming one there breaks the lookup here.
QCheckBox *boxFor(QWidget &window, Toggle toggle)
{
    return child<QCheckBox>(&window, toggle == Toggle::Bold ? "chkЖирный" : "chkКурсив");
}

// Clicks the check box's square, where a user aims, or presses Space while it has the focus.
void press(QCheckBox *box, By by)
{
    if (by == By::Space) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
        return;
    }
    // The style decides where the square lies, so it is asked with an option filled from the box,
    // as for drawing. The middle of the whole widget would hit the caption or the space beside it
    // instead.
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const QRect square = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, square.center());
}

// Checks that the box's font is Times New Roman 12 (drawn in Liberation Serif) in the given style
// and that every line of it is laid out in that font, so that the whole text, typed before or
// after, shows the style.
void verifyShownStyle(QPlainTextEdit *box, bool bold, bool italic)
{
    // QFontInfo tells which font was matched, while font() tells which was asked for. The window
    // asks for Times New Roman, so this holds only where the system substitutes Liberation Serif
    // for it.
    QCOMPARE(QFontInfo(box->font()).family(), QStringLiteral("Liberation Serif"));
    QCOMPARE(box->font().pointSizeF(), 12.0);
    QCOMPARE(box->font().bold(), bold);
    QCOMPARE(box->font().italic(), italic);

    // Built apart from the box's own font, so that the widths below are measured independently of
    // it.
    QFont expected(QStringLiteral("Liberation Serif"));
    expected.setPointSizeF(12);
    expected.setBold(bold);
    expected.setItalic(italic);
    const QFontMetricsF metrics(expected);
    for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next()) {
        box->document()->documentLayout()->blockBoundingRect(block); // lays the block out
        QCOMPARE(block.layout()->lineCount(), 1);
        QCOMPARE(block.layout()->lineAt(0).naturalTextWidth(), metrics.horizontalAdvance(block.text()));
    }
}

} // namespace

// QFETCH needs these types known to the metatype system, the list of toggles as well as the single
// one.
Q_DECLARE_METATYPE(Toggle)
Q_DECLARE_METATYPE(QList<Toggle>)
Q_DECLARE_METATYPE(By)

class FontStyleTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testing::setUpApplication(QStringLiteral("Начертайка")); }

    void opensRegularWithFocusInText()
    {
        fontstyles::FontStyleWindow window;
        // Without an active window QApplication::focusWidget() is null, and the focus checks below
        // would have nothing to look at.
        QVERIFY(testing::startAndActivate(window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Начертайка"));
        auto *text = child<QPlainTextEdit>(&window, "txtТекст");
        QCOMPARE(QApplication::focusWidget(), text);
        QCOMPARE(text->toPlainText(), QString());
        verifyShownStyle(text, false, false);
        QCOMPARE(child<QLabel>(&window, "Label1")->text(), QStringLiteral("Введите текст"));
        QCOMPARE(text->accessibleName(), QStringLiteral("Введите текст"));

        // Starts from the text box and ends on it again, so the loop checks the whole tab order,
        // including its way back to the start.
        for (const QString name : {"chkЖирный", "chkКурсив", "cmdВыход", "txtТекст"}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), name);
        }
    }

    void checkBoxesShowTheirOwnStyleOnRed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<QRect>("place");
        // The window's source gives places in units of 1/15 pixel: 1320, 5040, 2535 and 975 there
        // are 88, 336, 169 and 65 here.
        QTest::newRow("Bold") << "chkЖирный"
                              << "Bold" << true << false << QRect(88, 336, 169, 65);
        QTest::newRow("Italic") << "chkКурсив"
                                << "Italic" << false << true << QRect(88, 440, 169, 65);
    }
    void checkBoxesShowTheirOwnStyleOnRed()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(QRect, place);
        fontstyles::FontStyleWindow window;
        auto *box = child<QCheckBox>(&window, name);
        QCOMPARE(box->text(), caption);
        QCOMPARE(box->font().bold(), bold);
        QCOMPARE(box->font().italic(), italic);
        QCOMPARE(box->geometry(), place);
        QCOMPARE(box->checkState(), Qt::Unchecked);
        // A point near the top right corner, away from the square and the caption, shows the bare
        // background.
        QCOMPARE(box->grab().toImage().pixelColor(box->width() - 2, 2), QColor(Qt::red));
    }

    void stylesSwitchIndependently_data()
    {
        QTest::addColumn<By>("by");
        QTest::addColumn<QList<Toggle>>("toggles");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        const auto B = Toggle::Bold;
        const auto I = Toggle::Italic;
        // Every sequence runs once by mouse and once by Space, as both must lead to the same
        // state.
        for (const By by : {By::Mouse, By::Space}) {
            const char *how = by == By::Mouse ? "click" : "Space";
            // addRow() formats the tag, as in "click: bold", so the two runs of one sequence have
            // different names.
            auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s: %s", how, name); };
            row("bold") << by << QList{B} << true << false;
            row("italic") << by << QList{I} << false << true;
            row("bold italic") << by << QList{B, I} << true << true;
            row("bold on and off") << by << QList{B, B} << false << false;
            row("italic on and off") << by << QList{I, I} << false << false;
            // Bold is toggled twice and ends off, italic once and ends on.
            row("both, then bold off") << by << QList{B, I, B} << false << true;
            row("both, then italic off") << by << QList{I, B, I} << true << false;
            row("both on and off") << by << QList{B, I, I, B} << false << false;
        }
    }
    void stylesSwitchIndependently()
    {
        QFETCH(By, by);
        QFETCH(QList<Toggle>, toggles);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        fontstyles::FontStyleWindow window;
        QVERIFY(testing::startAndActivate(window));
        auto *text = child<QPlainTextEdit>(&window, "txtТекст");
        testing::type(text, "Привет,");
        // Return starts a second block, so the style is checked on more than one paragraph.
        QTest::keyClick(text, Qt::Key_Return);
        testing::type(text, "мир");

        for (const Toggle toggle : toggles)
            press(boxFor(window, toggle), by);
        // The check boxes' own state is compared before the font, which tells a press that missed
        // from a style that was not applied.
        QCOMPARE(boxFor(window, Toggle::Bold)->isChecked(), bold);
        QCOMPARE(boxFor(window, Toggle::Italic)->isChecked(), italic);
        verifyShownStyle(text, bold, italic);

        // The presses may have left the focus on a check box. The cursor goes to the end so that
        // the new text follows the old, and the second check shows that text typed after the
        // switch has the style too.
        text->setFocus();
        text->moveCursor(QTextCursor::End);
        testing::type(text, " и после");
        QCOMPARE(text->toPlainText(), QStringLiteral("Привет,\nмир и после"));
        verifyShownStyle(text, bold, italic);
    }

    void greyValueSwitchesOff_data()
    {
        QTest::addColumn<Toggle>("grey");
        QTest::addColumn<bool>("checkedBefore");
        // Each attribute is tried from both sides: from checked, grey must switch it off; from
        // unchecked, it must not switch it on.
        QTest::newRow("bold, checked then grey") << Toggle::Bold << true;
        QTest::newRow("bold, unchecked then grey") << Toggle::Bold << false;
        QTest::newRow("italic, checked then grey") << Toggle::Italic << true;
        QTest::newRow("italic, unchecked then grey") << Toggle::Italic << false;
    }
    void greyValueSwitchesOff()
    {
        QFETCH(Toggle, grey);
        QFETCH(bool, checkedBefore);
        fontstyles::FontStyleWindow window;
        auto *text = child<QPlainTextEdit>(&window, "txtТекст");
        testing::type(text, "Текст");
        // The other attribute is on and must stay on.
        const Toggle other = grey == Toggle::Bold ? Toggle::Italic : Toggle::Bold;
        press(boxFor(window, other), By::Mouse);
        if (checkedBefore)
            press(boxFor(window, grey), By::Mouse);

        // Clicks on a two-state box only go between checked and unchecked, so the grey state has
        // to be set by the program.
        boxFor(window, grey)->setCheckState(Qt::PartiallyChecked);
        QCOMPARE(boxFor(window, grey)->checkState(), Qt::PartiallyChecked);
        // Only the other attribute may show. With grey on bold, that means regular weight and
        // italic.
        verifyShownStyle(text, other == Toggle::Bold, other == Toggle::Italic);
    }

    void exitEndsAtOnce()
    {
        // Made before the click, so that it is there when the exit button calls
        // common::endProgram.
        testing::ServiceRecorder recorder;
        fontstyles::FontStyleWindow window;
        QTest::mouseClick(child<QPushButton>(&window, "cmdВыход"), Qt::LeftButton);
        // Exactly one request: a single click must neither be lost nor counted twice.
        QCOMPARE(recorder.endRequests, 1);
    }
};

// Widgets need a QApplication, which this main function creates before the tests run.
QTEST_MAIN(FontStyleTests)
#include "tst_fontstyles.moc"

/*
 * Drives the counting window by keys, clipboard and clicks, and tests countWords() directly as
 * well. Window tests bring text in with paste() or testing::type() and then call countShown(),
 * which clicks the count button before reading the label, so the call itself changes what the
 * window shows. Each test makes its own window, but the clipboard belongs to the whole
 * application, so paste() sets it anew each time. Large texts come from wordsOfLength(), whose
 * counts can be worked out by hand.
 */
#include "testsupport.h"
#include "wordcount.h"
#include "wordcount_window.h"

#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

using testing::child;

namespace {

// Pastes a text into the box with Ctrl+V, as a user brings in a text that the keyboard cannot
// type into it (a tab moves the focus on) or that is too long to type.
void paste(QPlainTextEdit *box, const QString &text)
{
    QApplication::clipboard()->setText(text);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
}

QString countShown(QWidget &window)
{
    QTest::mouseClick(child<QPushButton>(&window, "cmdСчитать"), Qt::LeftButton);
    return child<QLabel>(&window, "lblСчетчик")->text();
}

// A text of the given length of five-letter words, each followed by one space.
QString wordsOfLength(qsizetype length)
{
    // The extra repeat guarantees enough characters before left() cuts: for 32767, 5462 repeats
    // give 32772 characters, cut to 5461 whole groups of six and one letter.
    return QStringLiteral("слово ").repeated(length / 6 + 1).left(length);
}

} // namespace

class WordCountTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testing::setUpApplication(QStringLiteral("Пробелица")); }

    void countsSpacesPlusOne_data()
    {
        // clang-format off
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("count");
        QTest::newRow("empty") << "" << "0";
        QTest::newRow("one word") << "слово" << "1";
        QTest::newRow("two words") << "два слова" << "2";
        QTest::newRow("double space") << "два  слова" << "3";
        QTest::newRow("leading space") << " слово" << "2";
        QTest::newRow("trailing space") << "слово " << "2";
        QTest::newRow("only three spaces") << "   " << "4";
        QTest::newRow("line break separates nothing") << "первая\nвторая" << "1";
        QTest::newRow("tab separates nothing") << "первая\tвторая" << "1";
        QTest::newRow("no-break space separates nothing") << QStringLiteral("первая\u00A0вторая") << "1";
        // 32766 is 5461 groups of six, so 5461 spaces plus one. The next row adds only a letter
        // and keeps that count; a million characters hold 166666 full groups and four letters,
        // giving 166667.
        QTest::newRow("32766 characters") << wordsOfLength(32766) << "5462";
        QTest::newRow("32767 characters") << wordsOfLength(32767) << "5462";
        QTest::newRow("a million characters") << wordsOfLength(1'000'000) << "166667";
        // clang-format on
    }
    void countsSpacesPlusOne()
    {
        QFETCH(QString, text);
        QFETCH(QString, count);
        wordcount::WordCountWindow window;
        auto *box = child<QPlainTextEdit>(&window, "txtВвод");
        paste(box, text);
        // Shows that the whole text arrived. Only the sizes are compared, because toPlainText()
        // gives back a no-break space as an ordinary one.
        QCOMPARE(box->toPlainText().size(), text.size());
        QCOMPARE(countShown(window), count);
        QCOMPARE(countShown(window), count); // counting again changes nothing
    }

    void countRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("count");
        // The casts matter: QTest checks each value's type against its column, and a bare 0 is an
        // int.
        QTest::newRow("empty") << "" << qsizetype(0);
        QTest::newRow("one space") << " " << qsizetype(2);
        // Neither character of the pair is U+0020, so the result is 0 + 1.
        QTest::newRow("CR LF") << "a\r\nb" << qsizetype(1);
        QTest::newRow("70000 spaces") << QString(70000, u' ') << qsizetype(70001);
    }
    void countRule()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, count);
        QCOMPARE(wordcount::countWords(text), count);
    }

    void typedLineBreakSeparatesNothing()
    {
        wordcount::WordCountWindow window;
        auto *box = child<QPlainTextEdit>(&window, "txtВвод");
        testing::type(box, "раз два");
        QTest::keyClick(box, Qt::Key_Return);
        testing::type(box, "три");
        // Shows that Return really made a second paragraph; otherwise a count of 2 would say
        // nothing about line breaks.
        QCOMPARE(box->blockCount(), 2);
        QCOMPARE(countShown(window), QStringLiteral("2"));
    }

    void typingLeavesTheCountAsItWas()
    {
        wordcount::WordCountWindow window;
        auto *box = child<QPlainTextEdit>(&window, "txtВвод");
        testing::type(box, "a b c");
        QCOMPARE(countShown(window), QStringLiteral("3"));
        testing::type(box, " d");
        // Read straight from the label, since countShown() would click the button and count again,
        // giving 4.
        QCOMPARE(child<QLabel>(&window, "lblСчетчик")->text(), QStringLiteral("3"));
    }

    void clearLeavesOneSpaceZeroAndFocus()
    {
        wordcount::WordCountWindow window;
        QVERIFY(testing::startAndActivate(window));
        auto *box = child<QPlainTextEdit>(&window, "txtВвод");
        auto *counter = child<QLabel>(&window, "lblСчетчик");
        testing::type(box, "раз два три");
        QCOMPARE(countShown(window), QStringLiteral("3"));

        QTest::mouseClick(child<QPushButton>(&window, "cmdОчистить"), Qt::LeftButton);
        QCOMPARE(box->toPlainText(), QStringLiteral(" "));
        QCOMPARE(counter->text(), QStringLiteral("0"));
        // Retries while events are processed, so the focus may arrive a little after the click.
        QTRY_COMPARE(QApplication::focusWidget(), box);
        QCOMPARE(box->textCursor().position(), 0);

        // Types into the focused widget rather than the box by name. The caret at 0 puts the
        // letters before the leftover space, and that one space makes the count 2 for a single
        // visible word.
        testing::type(QApplication::focusWidget(), "ab");
        QCOMPARE(box->toPlainText(), QStringLiteral("ab "));
        QCOMPARE(countShown(window), QStringLiteral("2"));
    }

    void countAfterClearIsTwo()
    {
        wordcount::WordCountWindow window;
        QTest::mouseClick(child<QPushButton>(&window, "cmdОчистить"), Qt::LeftButton);
        // Clearing sets the label to 0 but leaves one space in the box, so counting then gives 1 +
        // 1.
        QCOMPARE(countShown(window), QStringLiteral("2"));
    }

    void exitEndsAtOnce()
    {
        testing::ServiceRecorder recorder;
        wordcount::WordCountWindow window;
        QTest::mouseClick(child<QPushButton>(&window, "cmdВыход"), Qt::LeftButton);
        QCOMPARE(recorder.endRequests, 1);
    }

    void layoutAndFocus()
    {
        wordcount::WordCountWindow window;
        QVERIFY(testing::startAndActivate(window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Пробелица"));
        QCOMPARE(window.clientArea()->size(), QSize(312, 209));
        QCOMPARE(window.backColor(), QColor(0xFF, 0xFF, 0xC0));
        auto *box = child<QPlainTextEdit>(&window, "txtВвод");
        QCOMPARE(box->toPlainText(), QString());
        // The box has no caption of its own; this name is the text of the prompt label, attached
        // by nameBoxAfter().
        QCOMPARE(box->accessibleName(), QStringLiteral("Напечатайте предложение"));
        QCOMPARE(box->font().pointSizeF(), 9.75);
        auto *counter = child<QLabel>(&window, "lblСчетчик");
        QCOMPARE(counter->text(), QStringLiteral("0"));
        QCOMPARE(counter->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        QVERIFY(counter->frameShape() != QFrame::NoFrame);
        QCOMPARE(counter->geometry(), QRect(56, 336, 217, 73));

        QCOMPARE(QApplication::focusWidget(), box);
        // The fourth Tab comes round to the box again, which shows that these four are the
        // complete cycle.
        for (const char *name : {"cmdВыход", "cmdСчитать", "cmdОчистить", "txtВвод"}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromUtf8(name));
        }
    }

    void benchmarkCountingAMillionCharacters()
    {
        const QString text = wordsOfLength(1'000'000);
        // QBENCHMARK may run its block many times, so count is assigned, not added to, and the
        // text is built beforehand to stay out of the timing.
        qsizetype count = 0;
        QBENCHMARK { count = wordcount::countWords(text); }
        QCOMPARE(count, qsizetype(166667));
    }
};

QTEST_MAIN(WordCountTests)
#include "tst_wordcount.moc"

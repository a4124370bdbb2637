/*
 * Checks the bytes that common::putLine makes of one packed line, and that it keeps within the
 * space its caller reserves. The data method hands lines to addLine, which turns each into four
 * rows, one per target encoding, and the test method runs once per row. An absent expected value
 * stands for a line the target cannot hold, which putLine reports by returning null.
 */
#include "line_writing.h"

#include <QTest>

#include <optional>

using common::TextEncoding;
using Charset = common::PackedLines::Charset;

Q_DECLARE_METATYPE(TextEncoding)
Q_DECLARE_METATYPE(Charset)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

// The text's UTF-16 units in one byte order, each unit as it is.
QByteArray utf16(const QString &text, bool littleEndian)
{
    QByteArray bytes;
    for (const QChar c : text) {
        // U+041F splits into 04 and 1F, written 1F 04 in little-endian order and 04 1F in
        // big-endian. A surrogate is split the same way, paired or not.
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes.append(littleEndian ? low : high).append(littleEndian ? high : low);
    }
    return bytes;
}

// Rows for a line packed in one charset, written in each encoding: in code page 1251 as
// `cp1251` (none when it lacks a character), in UTF-8 as `utf8`, in UTF-16 as the text's units.
void addLine(const char *name, const QString &text, Charset from, const QByteArray &packed,
             const std::optional<QByteArray> &cp1251, const QByteArray &utf8)
{
    const char *const fromName = from == Charset::Cp1251 ? "from 1251" : "from UTF-8";
    const auto row = [&](const char *to, TextEncoding encoding, const std::optional<QByteArray> &written) {
        QTest::addRow("%s, %s, to %s", name, fromName, to) << text << from << packed << encoding << written;
    };
    row("1251", TextEncoding::Cp1251, cp1251);
    row("UTF-8", TextEncoding::Utf8, utf8);
    // Taken from the text itself, so a lone surrogate is expected to survive in UTF-16, while the
    // UTF-8 rows expect a question mark in its place.
    row("UTF-16 LE", TextEncoding::Utf16LE, utf16(text, true));
    row("UTF-16 BE", TextEncoding::Utf16BE, utf16(text, false));
}

} // namespace

// How a packed line's characters are written in each encoding of a file.
class LineWritingTests : public QObject {
    Q_OBJECT

private slots:
    void writesEveryCharsetInEveryEncoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Charset>("from");
        QTest::addColumn<QByteArray>("packed");
        QTest::addColumn<TextEncoding>("to");
        QTest::addColumn<std::optional<QByteArray>>("written");
        const QString high(QChar(0xD83D));
        const QString low(QChar(0xDE00));
        const std::nullopt_t lacks = std::nullopt;
        // clang-format off
        for (const Charset from : {Charset::Cp1251, Charset::Utf8}) {
            const bool cp1251 = from == Charset::Cp1251;
            addLine("empty", "", from, "", QByteArray(), "");
            addLine("ASCII", "ab 5", from, "ab 5", QByteArray("ab 5"), "ab 5");
            addLine("Cyrillic", "Пё№", from, cp1251 ? "\xCF\xB8\xB9" : "Пё№", QByteArray("\xCF\xB8\xB9"), "Пё№");
            // The lengths are given because a byte array built from a bare literal would end at
            // the NUL.
            addLine("NUL and unassigned 0x98", QString(QChar(0)) + QChar(0x98), from,
                    cp1251 ? QByteArray("\0\x98", 2) : QByteArray("\0\xC2\x98", 3), QByteArray("\0\x98", 2),
                    QByteArray("\0\xC2\x98", 3));
        }
        addLine("outside 1251", "Mä", Charset::Utf8, "Mä", lacks, "Mä");
        addLine("1251, then outside it", "Яä", Charset::Utf8, "Яä", lacks, "Яä");
        // ED also leads the three-byte form of a surrogate. The second byte tells them apart: 95
        // here, A0 to BF for a surrogate.
        addLine("Hangul, led by ED", "한", Charset::Utf8, "\xED\x95\x9C", lacks, "\xED\x95\x9C");
        addLine("astral", "a😀", Charset::Utf8, "a\xF0\x9F\x98\x80", lacks, "a\xF0\x9F\x98\x80");
        // The literal is split, or the letter a would be read as one more digit of the hex escape.
        addLine("lone high surrogate", high + "a", Charset::Utf8, "\xED\xA0\xBD" "a", lacks, "?a");
        addLine("lone low surrogate at the end", "b" + low, Charset::Utf8, "b\xED\xB8\x80", lacks, "b?");
        addLine("pair the wrong way round", low + high + "Я", Charset::Utf8, "\xED\xB8\x80\xED\xA0\xBDЯ", lacks, "??Я");
        // clang-format on
    }
    void writesEveryCharsetInEveryEncoding()
    {
        QFETCH(QString, text);
        QFETCH(Charset, from);
        QFETCH(QByteArray, packed);
        QFETCH(TextEncoding, to);
        QFETCH(std::optional<QByteArray>, written);
        const qsizetype most = common::mostBytesPerPackedByte(from, to) * packed.size();
        const char guard = '\x5A';
        // Three stretches: the bytes the line may fill, the padding putLine may scribble on, and 8
        // guard bytes it must leave alone.
        QByteArray buffer(most + common::lineWritingPadding + 8, guard);
        auto *const begin = reinterpret_cast<uchar *>(buffer.data());
        const uchar *const end = common::putLine(begin, packed, from, to);
        // An empty line gives an end equal to begin, hence an empty array, which differs from the
        // absent value of a null end.
        QCOMPARE(end ? std::optional(buffer.first(end - begin)) : std::nullopt, written);
        if (!end)
            return;
        QVERIFY(end - begin <= most);
        QCOMPARE(buffer.sliced(most + common::lineWritingPadding), QByteArray(8, guard));
    }
};

QTEST_GUILESS_MAIN(LineWritingTests)
#include "tst_line_writing.moc"

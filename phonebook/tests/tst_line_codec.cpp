/*
 * Checks that the bytes of a file become the right lines, encoding and packed charset, and that
 * lines go back to the right bytes. Each function ending in _data fills a table, and the test of
 * the same name runs once for each row, fetching the columns by the same names and types. The
 * first tests use the code page tables directly; the later ones go through decodeFile, encodeFile,
 * detectEncoding or writeLines, often feeding the result of one to another. Where the expected
 * text is computed, it comes from Qt's decoder or the 1251 table rather than from decodeFile. The
 * tests share no state, so their order does not matter.
 */
#include "cp1251_text.h"
#include "line_codec.h"

#include <QRegularExpression>
#include <QTest>

using phonebook::Encoding;
using Charset = common::PackedLines::Charset;

// Lets the enum travel through a QTest table, whose columns store their values as QVariant.
Q_DECLARE_METATYPE(Encoding)
Q_DECLARE_METATYPE(Charset)

namespace {
// The text must fit code page 1251 entirely: the optional is opened without asking whether it
// holds anything.
QByteArray cp1251(const char *text) { return *testing::encodeCp1251(QString::fromUtf8(text)); }

// The text in UTF-16 of one byte order, without a mark.
QByteArray utf16(const char *text, bool littleEndian)
{
    // Goes by UTF-16 units, not characters, so an emoji gives two units with the bytes swapped
    // inside each. П, U+041F, becomes 1F 04 in little endian and 04 1F in big endian.
    QByteArray bytes;
    for (const QChar c : QString::fromUtf8(text)) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes.append(littleEndian ? low : high).append(littleEndian ? high : low);
    }
    return bytes;
}
QByteArray utf16le(const char *text) { return utf16(text, true); }
QByteArray utf16be(const char *text) { return utf16(text, false); }
} // namespace

// The two codecs of a data file: code page 1251, and the encodings and lines of a whole file.
class LineCodecTests : public QObject {
    Q_OBJECT

private slots:
    void cp1251Table_data()
    {
        // Both columns are int because a plain char may be signed: 0xFF would otherwise arrive as
        // -1.
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("character");
        QTest::newRow("ASCII letter") << 0x41 << 0x0041;
        QTest::newRow("NUL") << 0x00 << 0x0000;
        QTest::newRow("Ђ") << 0x80 << 0x0402;
        QTest::newRow("euro") << 0x88 << 0x20AC;
        // Code page 1251 assigns nothing to this one byte. It is mapped to the control character
        // of the same number, so that a file holding it can still be written back.
        QTest::newRow("unassigned 0x98") << 0x98 << 0x0098;
        QTest::newRow("no-break space") << 0xA0 << 0x00A0;
        QTest::newRow("Ё") << 0xA8 << 0x0401;
        QTest::newRow("ё") << 0xB8 << 0x0451;
        QTest::newRow("numero") << 0xB9 << 0x2116;
        QTest::newRow("А") << 0xC0 << 0x0410;
        QTest::newRow("я") << 0xFF << 0x044F;
    }
    void cp1251Table()
    {
        QFETCH(int, byte);
        QFETCH(int, character);
        // The length is given, so the row for NUL makes an array of one zero byte and not an empty
        // one.
        const QByteArray bytes(1, char(byte));
        QCOMPARE(int(testing::decodeCp1251(bytes).at(0).unicode()), character);
        QCOMPARE(testing::encodeCp1251(QString(QChar(character))), std::optional(bytes));
    }

    void cp1251EveryByteRoundTrips()
    {
        QByteArray all;
        for (int byte = 0; byte < 256; ++byte)
            all.append(char(byte));
        // 256 characters from 256 bytes show that each byte gives one UTF-16 unit; the way back
        // would fail if two bytes shared a character.
        const QString text = testing::decodeCp1251(all);
        QCOMPARE(text.size(), 256);
        QCOMPARE(testing::encodeCp1251(text), std::optional(all));
    }

    void cp1251RefusesWhatItCannotStore_data()
    {
        QTest::addColumn<QString>("text");
        // M alone would fit: a single character outside the code page is enough to refuse the
        // whole text.
        QTest::newRow("Latin ä") << "Mä";
        QTest::newRow("Greek") << "Ω";
        QTest::newRow("emoji") << "☎ 😀";
        QTest::newRow("CJK") << "電話";
    }
    void cp1251RefusesWhatItCannotStore()
    {
        QFETCH(QString, text);
        QCOMPARE(testing::encodeCp1251(text), std::nullopt);
    }

    void decodeFile_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("bytes");
        // The lines are compared as text, so a row states what a reader sees whatever charset the
        // lines are packed in.
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<Encoding>("encoding");
        const QString nul(QChar(0));
        const QByteArray longLine(1 << 20, 'x');
        // With no bytes to judge by, the answer is 1251 and no lines at all, not one empty line.
        QTest::newRow("empty file") << QByteArray() << QStringList() << Encoding::Cp1251;
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"} << Encoding::Cp1251;
        QTest::newRow("LF") << QByteArray("a\nb\n") << QStringList{"a", "b"} << Encoding::Cp1251;
        QTest::newRow("lone CR") << QByteArray("a\rb\r") << QStringList{"a", "b"} << Encoding::Cp1251;
        // CR LF, LF and CR each end one line here, and the d after the last of them still counts,
        // which makes four.
        QTest::newRow("mixed ends") << QByteArray("a\r\nb\nc\rd") << QStringList{"a", "b", "c", "d"} << Encoding::Cp1251;
        QTest::newRow("last line unterminated") << QByteArray("a\r\nb") << QStringList{"a", "b"} << Encoding::Cp1251;
        // A line end closes a line and does not open the next, so two bytes make one empty line,
        // not two.
        QTest::newRow("one empty line") << QByteArray("\r\n") << QStringList{""} << Encoding::Cp1251;
        QTest::newRow("empty line inside") << QByteArray("a\r\n\r\nb\r\n") << QStringList{"a", "", "b"} << Encoding::Cp1251;
        // Only a CR directly before an LF joins it. Here the first CR ends "a" and the CR LF after
        // it ends an empty line; in the next row LF and CR are two separate ends.
        QTest::newRow("CR then CR LF") << QByteArray("a\r\r\n") << QStringList{"a", ""} << Encoding::Cp1251;
        QTest::newRow("LF then CR") << QByteArray("a\n\r") << QStringList{"a", ""} << Encoding::Cp1251;
        // Lines are a, b, empty, c, d, empty, e: the doubled CR and the doubled LF each leave one
        // empty line, also after the kind of line end has changed.
        QTest::newRow("lone CRs, then LFs") << QByteArray("a\rb\r\rc\nd\n\ne") << QStringList{"a", "b", "", "c", "d", "", "e"} << Encoding::Cp1251;
        QTest::newRow("commas, quotes, spaces") << cp1251("  Иванов, \"Пётр\"  \r\n\t'x' \r\n")
                                                << QStringList{"  Иванов, \"Пётр\"  ", "\t'x' "} << Encoding::Cp1251;
        // The length 8 is stated because the literal would otherwise stop at its first NUL. Taken
        // in twos the bytes hold 0A 00, a little-endian line feed, and the file must still be read
        // as 1251.
        QTest::newRow("NUL kept") << QByteArray("a\0b\r\n\0\r\n", 8) << QStringList{"a" + nul + "b", nul} << Encoding::Cp1251;
        QTest::newRow("long line") << longLine + "\r\n" << QStringList{QString::fromLatin1(longLine)} << Encoding::Cp1251;
        QTest::newRow("1251 Cyrillic") << QByteArray("\xCF\xE5\xF2\xF0\r\n") << QStringList{"Петр"} << Encoding::Cp1251;
        QTest::newRow("UTF-8 without BOM") << QByteArray("Пётр\r\n№ 5\r\n") << QStringList{"Пётр", "№ 5"} << Encoding::Utf8;
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBFПётр\r\n") << QStringList{"Пётр"} << Encoding::Utf8WithBom;
        // The literal is cut after the mark: a, b and c are hex digits and would be drawn into the
        // last escape.
        QTest::newRow("BOM, ASCII only") << QByteArray("\xEF\xBB\xBF" "abc\n") << QStringList{"abc"} << Encoding::Utf8WithBom;
        QTest::newRow("BOM only") << QByteArray("\xEF\xBB\xBF") << QStringList() << Encoding::Utf8WithBom;
        // One lead byte without its continuation undoes the reading of the whole file. The eight
        // UTF-8 bytes of Пётр then show as eight characters, and D0 as Р.
        QTest::newRow("UTF-8 broken at the end is 1251") << QByteArray("Пётр\r\n\xD0") << QStringList{"РџС‘С‚СЂ", "Р"} << Encoding::Cp1251;
        QTest::newRow("UTF-8 broken before a line end is 1251") << QByteArray("Пё\xD1\r\nа\r\n") << QStringList{"РџС‘С", "Р°"} << Encoding::Cp1251;
        // Fourteen bytes: the mark, two letters, CR, LF, the digit 5 and a lone CR, which ends a
        // line in UTF-16 as well.
        QTest::newRow("UTF-16 LE with BOM") << QByteArray("\xFF\xFE\x1F\x04\x51\x04\r\0\n\0" "5\0\r\0", 14) << QStringList{"Пё", "5"} << Encoding::Utf16LE;
        QTest::newRow("UTF-16 BE with BOM") << QByteArray("\xFE\xFF\x04\x1F\x04\x51\0\n\0" "5", 10) << QStringList{"Пё", "5"} << Encoding::Utf16BE;
        QTest::newRow("UTF-16 BOM only") << QByteArray("\xFF\xFE") << QStringList() << Encoding::Utf16LE;
        // With a mark the encoding is settled, so halves of a surrogate pair are kept as they
        // stand, not replaced by U+FFFD. Without a mark a lone surrogate speaks against UTF-16, as
        // a row further down shows.
        QTest::newRow("UTF-16 LE, lone surrogates kept") << QByteArray("\xFF\xFE\x3D\xD8" "a\0\n\0\x00\xDE", 10)
                                                        << QStringList{QString(QChar(0xD83D)) + "a", QString(QChar(0xDE00))} << Encoding::Utf16LE;
        // The three bytes of the mark count only when the rest is UTF-8 too. FF never occurs in
        // UTF-8, so they stay in the text as п»ї.
        QTest::newRow("UTF-8 mark, then bytes UTF-8 lacks, is 1251") << QByteArray("\xEF\xBB\xBF" "a\xFF\r\n\xD0")
                                                                   << QStringList{"п»їaя", "Р"} << Encoding::Cp1251;
        QTest::newRow("1251 beginning with п»ї") << cp1251("п»їИван\r\nПётр\r\n") << QStringList{"п»їИван", "Пётр"} << Encoding::Cp1251;
        // яю is FF FE in 1251, the same bytes as the little-endian mark. The file has 8 bytes, so
        // its even length cannot tell the two apart; юя in the next row is the big-endian mark.
        QTest::newRow("1251 beginning with яю, even length") << cp1251("яюИван\r\n") << QStringList{"яюИван"} << Encoding::Cp1251;
        QTest::newRow("1251 beginning with юя, even length") << cp1251("юяОлег\r\n") << QStringList{"юяОлег"} << Encoding::Cp1251;
        QTest::newRow("UTF-16 LE with BOM, one line") << QByteArray("\xFF\xFE\x1F\x04", 4) << QStringList{"П"} << Encoding::Utf16LE;
        // Gujarati letters lie at U+0A80 to U+0AFF, so the high byte of each is 0A. Anything that
        // looks for line feeds byte by byte would cut every letter in two.
        QTest::newRow("UTF-16 LE with BOM, Gujarati") << "\xFF\xFE" + utf16le("અમિત\r\n") << QStringList{"અમિત"} << Encoding::Utf16LE;
        // Only the first FF FE is the mark. The second is text, U+FEFF, and the units D83D and
        // DE00 after it are one emoji.
        QTest::newRow("UTF-16 LE, emoji and a second BOM kept") << QByteArray("\xFF\xFE\xFF\xFE\x3D\xD8\x00\xDE", 8)
                                                               << QStringList{QString(QChar(0xFEFF)) + QString::fromUtf8("😀")} << Encoding::Utf16LE;
        QTest::newRow("UTF-16 LE without BOM") << QByteArray("\x1F\x04\x51\x04\r\0\n\0" "5\0\r\0\n\0", 14) << QStringList{"Пё", "5"} << Encoding::Utf16LEBare;
        QTest::newRow("UTF-16 BE without BOM") << QByteArray("\x04\x1F\x04\x51\0\n\0" "5", 8) << QStringList{"Пё", "5"} << Encoding::Utf16BEBare;
        QTest::newRow("UTF-16 LE without BOM, ASCII, LF") << QByteArray("A\0n\0\n\0", 6) << QStringList{"An"} << Encoding::Utf16LEBare;
        QTest::newRow("UTF-16 LE without BOM, Gujarati") << utf16le("અમિત\r\nગીતા\r\n5\r\n") << QStringList{"અમિત", "ગીતા", "5"} << Encoding::Utf16LEBare;
        // Malayalam, from U+0D00 on, has 0D as its high byte, which looks like a CR where Gujarati
        // looks like an LF. The next row mixes both cases: Gurmukhi has 0A, Sinhala 0D.
        QTest::newRow("UTF-16 BE without BOM, Malayalam") << utf16be("ഊർമിള\nഅനു\n") << QStringList{"ഊർമിള", "അനു"} << Encoding::Utf16BEBare;
        QTest::newRow("UTF-16 LE without BOM, Gurmukhi and Sinhala") << utf16le("ਊਨਾ\r\nඅමා\r\n") << QStringList{"ਊਨਾ", "අමා"} << Encoding::Utf16LEBare;
        // No mark and no line break, yet recognised: every second byte of this text is zero.
        QTest::newRow("UTF-16 LE without BOM, one line") << utf16le("Anna 5") << QStringList{"Anna 5"} << Encoding::Utf16LEBare;
        QTest::newRow("UTF-16 BE without BOM, one line") << utf16be("Иван 5") << QStringList{"Иван 5"} << Encoding::Utf16BEBare;
        // Only the space and the digit bring zero bytes here, 20 00 and 35 00; the letters bring
        // 0A bytes that are not line feeds.
        QTest::newRow("UTF-16 LE without BOM, one Gujarati line") << utf16le("અમિત 5") << QStringList{"અમિત 5"} << Encoding::Utf16LEBare;
        QTest::newRow("UTF-16 LE with BOM, one Gujarati line") << "\xFF\xFE" + utf16le("અમિત") << QStringList{"અમિત"} << Encoding::Utf16LE;
        // 上 is U+4E0A and 不 is U+4E0D, so here the low bytes look like LF and CR.
        QTest::newRow("UTF-16 BE with BOM, one CJK line") << "\xFE\xFF" + utf16be("上海不") << QStringList{"上海不"} << Encoding::Utf16BE;
        QTest::newRow("UTF-16 LE without BOM, one CJK line") << utf16le("上海 5") << QStringList{"上海 5"} << Encoding::Utf16LEBare;
        // Even length and a NUL at an odd place resemble little endian, but CR LF stands at the
        // end as two plain bytes; as one unit it would be U+0A0D.
        QTest::newRow("1251 with a NUL before CR LF is 1251") << QByteArray("a\0\r\n", 4) << QStringList{"a" + nul} << Encoding::Cp1251;
        QTest::newRow("1251 with a NUL, one line ending in CR LF, is 1251") << QByteArray("\0\xDF\r\n", 4) << QStringList{nul + "Я"} << Encoding::Cp1251;
        // Four bytes with neither a zero byte nor a line break give too little to call this
        // UTF-16, though they would spell Пё.
        QTest::newRow("UTF-16 without BOM and without a line break is 1251") << QByteArray("\x1F\x04\x51\x04", 4) << QStringList{"\x1F\x04Q\x04"} << Encoding::Cp1251;
        // Five bytes cannot be whole UTF-16 units, although the first four would read as "a" and a
        // line feed.
        QTest::newRow("UTF-16 without BOM, odd length is 1251") << QByteArray("a\0\n\0b", 5) << QStringList{"a" + nul, nul + "b"} << Encoding::Cp1251;
        // The second unit would be U+0000, which speaks against UTF-16 when there is no mark.
        QTest::newRow("UTF-16 without BOM, U+0000 is 1251") << QByteArray("a\0\0\0\n\0", 6) << QStringList{"a" + nul + nul + nul, nul} << Encoding::Cp1251;
        QTest::newRow("UTF-16 without BOM, lone surrogate is 1251") << QByteArray("\x3D\xD8\n\0", 4) << QStringList{"=Ш", nul} << Encoding::Cp1251;
        QTest::newRow("UTF-16 mark, odd length is 1251") << QByteArray("\xFF\xFE" "a") << QStringList{"яюa"} << Encoding::Cp1251;
        // The length is even, but CR LF begins at the fourth byte, across two units: in little
        // endian they would be U+0DC8 and U+C00A, and neither ends a line.
        QTest::newRow("UTF-16 mark, line breaks as bytes, is 1251") << QByteArray("\xFF\xFE\xC8\r\n\xC0") << QStringList{"яюИ", "А"} << Encoding::Cp1251;
        // Аё is C0 B8, shaped like a two-byte sequence for the digit 8, which UTF-8 allows only as
        // one byte. Бё, C1 B8, is likewise an overlong x. A decoder that checked only the shape
        // would take both for UTF-8.
        QTest::newRow("1251 Аё, an overlong UTF-8 form, is 1251") << cp1251("Аё\r\n") << QStringList{"Аё"} << Encoding::Cp1251;
        QTest::newRow("1251 Бё, an overlong UTF-8 form, is 1251") << cp1251("Бё\r\n") << QStringList{"Бё"} << Encoding::Cp1251;
        // ED AB BB has the shape of three-byte UTF-8 but would give U+DAFB, a surrogate, which
        // UTF-8 excludes.
        QTest::newRow("1251 н«», a UTF-8 surrogate, is 1251") << cp1251("н«»\r\n") << QStringList{"н«»"} << Encoding::Cp1251;
        // The zero bytes stand at places 0, 3, 4 and 7, two even and two odd, so they favour
        // neither byte order. The bytes 00 0A would otherwise pass for a big-endian line feed.
        QTest::newRow("1251 with as many NULs at even as at odd places is 1251")
            << QByteArray("\0\xC8\xE2\0\0\nA\0", 8) << QStringList{nul + "Ив" + nul + nul, "A" + nul} << Encoding::Cp1251;
        // clang-format on
    }
    void decodeFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QFETCH(Encoding, encoding);
        const phonebook::DecodedFile decoded = phonebook::decodeFile(bytes);
        QCOMPARE(decoded.lines.toStringList(), lines);
        QCOMPARE(decoded.encoding, encoding);
    }

    // Their bytes are their packed form: the lines take the file's own buffer, without a copy.
    void cp1251AndUtf8AreReadInTheirOwnBuffer()
    {
        // One file in 1251, one in UTF-8 with a letter 1251 lacks, and one with a mark in front of
        // its text.
        for (const QByteArrayView file : {"\xCF\xE5\r\nb\r\n", "Mä\nb",
                                          "\xEF\xBB\xBF"
                                          "a\r\n日"}) {
            // A fresh array owned here alone: were it shared, a change in place would first copy
            // it and the pointers below would differ.
            QByteArray bytes = file.toByteArray();
            const char *const buffer = bytes.constData();
            const phonebook::DecodedFile decoded = phonebook::decodeFile(std::move(bytes));
            QCOMPARE(decoded.lines.size(), 2);
            // Holds for the marked file as well: its first line starts at the beginning of the
            // buffer, where the three bytes of the mark were.
            QVERIFY(decoded.lines.bytesAt(0).data() == buffer);
            QCOMPARE(decoded.lines.charset() == common::PackedLines::Charset::Cp1251,
                     decoded.encoding == Encoding::Cp1251);
        }
    }

    // UTF-8 whose every character has a byte in code page 1251 is kept in 1251, as little as a
    // file in 1251; with any other character anywhere it is kept as it is. Either way it reads as
    // its characters and is written back byte for byte.
    void utf8IsKeptIn1251WhenEveryCharacterFits_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("fits");
        QByteArray longBook;
        // arg fills both places of %1, so each line carries its number twice and differs from all
        // others.
        for (int i = 0; i < 2000; ++i)
            longBook += QStringLiteral("Абонент %1 Иванович, № %1 — «дом»\r\n").arg(i).toUtf8();
        // €, № and — take three bytes each in UTF-8 and one in 1251, so the kept text is shorter
        // than the file.
        QTest::newRow("Russian") << QByteArray("Пётр Ёлкин\r\n€ 5, № 7 — «дом»\r\n") << true;
        QTest::newRow("Russian with BOM") << QByteArray("\xEF\xBB\xBFПётр\r\nЯ") << true;
        QTest::newRow("long book") << longBook << true;
        QTest::newRow("first a letter 1251 lacks") << QByteArray("日 Пётр\r\n") << false;
        QTest::newRow("in the first line a letter 1251 lacks") << QByteArray("Пётр Mä\r\nЯн\r\n") << false;
        // Two thousand lines fit before the first letter that does not, and two thousand follow
        // it. Whatever was already turned into 1251 by then must read as UTF-8 again.
        QTest::newRow("after many lines a letter 1251 lacks") << longBook + "Ян 日本\r\n" + longBook << false;
        QTest::newRow("with BOM, at the end a letter 1251 lacks") << "\xEF\xBB\xBF" + longBook + "ä" << false;
    }
    void utf8IsKeptIn1251WhenEveryCharacterFits()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, fits);
        const bool marked = bytes.startsWith("\xEF\xBB\xBF");
        // The mark is cut off before decoding, since it belongs to the encoding and not to the
        // first line.
        QStringList lines = QString::fromUtf8(bytes.sliced(marked ? 3 : 0)).split(QStringLiteral("\r\n"));
        // Splitting leaves an empty piece after the last CR LF, which decodeFile does not count as
        // a line.
        if (lines.last().isEmpty())
            lines.removeLast();
        const phonebook::DecodedFile decoded = phonebook::decodeFile(bytes);
        QCOMPARE(decoded.encoding, marked ? Encoding::Utf8WithBom : Encoding::Utf8);
        // The charset in memory is separate from the encoding of the file: Russian UTF-8 is held
        // as 1251 and still reported, and written, as UTF-8.
        QCOMPARE(decoded.lines.charset(),
                 fits ? common::PackedLines::Charset::Cp1251 : common::PackedLines::Charset::Utf8);
        QCOMPARE(decoded.lines.toStringList(), lines);
        const phonebook::EncodedFile written = phonebook::encodeFile(decoded.lines, decoded.encoding);
        QCOMPARE(written.encoding, decoded.encoding);
        // Writing ends every line with CR LF, so the rows that stop at Я or ä come back two bytes
        // longer.
        QCOMPARE(written.bytes, bytes.endsWith("\r\n") ? bytes : bytes + "\r\n");
    }

    // A fault makes UTF-8 code page 1251 wherever it is: also where 16 bytes of letters are judged
    // at once, at each place in such a run and across the end of one. The file is then read as
    // its bytes are in 1251, whatever was read as UTF-8 before the fault was met.
    void utf8FaultAnywhereIs1251_data()
    {
        // Each row breaks another rule: C1 BF would be U+007F in two bytes, E2 84 is № without its
        // 96, and ED A0 80 would be U+D800.
        QTest::addColumn<QByteArray>("fault");
        QTest::newRow("lead byte without its continuation") << QByteArray("\xD0 ");
        QTest::newRow("stray continuation byte") << QByteArray("\x80");
        QTest::newRow("overlong form") << QByteArray("\xC1\xBF");
        QTest::newRow("three bytes cut short") << QByteArray("\xE2\x84 ");
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80");
    }
    void utf8FaultAnywhereIs1251()
    {
        QFETCH(QByteArray, fault);
        const QByteArray text =
            QStringLiteral("Абонент 5 Иванович № 7 Сидоров Пётр\r\n").toUtf8().repeated(3);
        // Shows that the text is UTF-8 by itself, so that a change to 1251 below is due to the
        // fault alone.
        QCOMPARE(phonebook::detectEncoding(text), Encoding::Utf8);
        // Runs up to and including the size, so that the fault also comes after the last byte. One
        // line takes 65 bytes, so each repeat lies one byte further along a step of sixteen.
        for (qsizetype at = 0; at <= text.size(); ++at) {
            // Only between characters: a fault inside one is another fault.
            if (at < text.size() && (uchar(text[at]) & 0xC0) == 0x80)
                continue;
            const QByteArray bytes = text.left(at) + fault + text.sliced(at);
            QVERIFY2(phonebook::detectEncoding(bytes) == Encoding::Cp1251,
                     QByteArray::number(at).constData());
            const phonebook::DecodedFile decoded = phonebook::decodeFile(bytes);
            QVERIFY2(decoded.encoding == Encoding::Cp1251, QByteArray::number(at).constData());
            // CR LF comes first in the pattern, or each pair would be split as two ends. A fault
            // put between CR and LF parts them, and then they do count as two, with the fault as a
            // line of its own.
            QStringList lines =
                testing::decodeCp1251(bytes).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
            if (lines.constLast().isEmpty())
                lines.removeLast();
            QCOMPARE(decoded.lines.toStringList(), lines);
        }
    }

    // A big file is turned from UTF-8 into 1251 in spans side by side: a fault or a character
    // 1251 lacks in any span, also in the first bytes after one span ends, is met as in a small
    // file, and every span already turned is turned back, so the file reads as its own bytes.
    void bigFileIsReadInSpans_data()
    {
        QTest::addColumn<QByteArray>("insert");
        // The row names count in quarters: the second span begins at 0.25 and the third at 0.5.
        QTest::addColumn<double>("at"); // where, as a part of the file, just after a line feed
        QTest::addColumn<Encoding>("encoding");
        QTest::addColumn<Charset>("charset");
        // Nothing is inserted, which shows that the big file without a fault is UTF-8 held in
        // 1251.
        QTest::newRow("Russian UTF-8") << QByteArray() << 0.0 << Encoding::Utf8 << Charset::Cp1251;
        QTest::newRow("a fault in the first span")
            << QByteArray("\x80") << 0.0 << Encoding::Cp1251 << Charset::Cp1251;
        QTest::newRow("a fault in the last span")
            << QByteArray("\xD0 ") << 0.99 << Encoding::Cp1251 << Charset::Cp1251;
        QTest::newRow("a fault where the second span begins")
            << QByteArray("\xC1\xBF") << 0.25 << Encoding::Cp1251 << Charset::Cp1251;
        // Unlike a fault, Ω leaves the encoding at UTF-8; only the packed charset changes.
        QTest::newRow("a character 1251 lacks in the last span")
            << QStringLiteral("Ω").toUtf8() << 0.99 << Encoding::Utf8 << Charset::Utf8;
        QTest::newRow("a character 1251 lacks where the third span begins")
            << QStringLiteral("中").toUtf8() << 0.5 << Encoding::Utf8 << Charset::Utf8;
    }
    void bigFileIsReadInSpans()
    {
        QFETCH(QByteArray, insert);
        QFETCH(double, at);
        QFETCH(Encoding, encoding);
        QFETCH(Charset, charset);
        QByteArray bytes;
        // Grows the file to at least 17 MiB, 17825792 bytes. The number in each line makes a span
        // that was lost, doubled or put in the wrong order visible in the comparison at the end.
        for (int i = 0; bytes.size() < (17 << 20); ++i)
            bytes += QStringLiteral("Абонент %1 Иванович\r\n").arg(i).toUtf8();
        // The search starts at the given fraction and the place is one past the line feed found,
        // so the insert begins a line. At 0.0 that would be the second line, hence the separate
        // case for the very start.
        const qsizetype place = bytes.indexOf('\n', qsizetype(double(bytes.size()) * at)) + 1;
        bytes.insert(at == 0.0 ? 0 : place, insert);
        const phonebook::DecodedFile decoded = phonebook::decodeFile(bytes);
        QCOMPARE(decoded.encoding, encoding);
        QCOMPARE(decoded.lines.charset(), charset);
        // Every line ends in CR LF and no insert holds a line feed, so the line feeds count the
        // lines, also when the bytes are read as 1251.
        QCOMPARE(decoded.lines.size(), bytes.count('\n'));
        QVERIFY(phonebook::encodeFile(decoded.lines, encoding).bytes == bytes);
    }

    // UTF-8 is read and written sixteen and eight bytes at a time while it is ASCII and the letters
    // А to я: every other sequence, put at each place in and across such a run, after ASCII
    // and after letters, reads as its characters (in 1251 when they all fit) and is written back
    // byte for byte, and a fault makes the whole file 1251.
    void utf8RunsStopAtEverySequence_data()
    {
        QTest::addColumn<QByteArray>("sequence");
        // True in the faulty rows too: such a file is read as 1251, so its lines are held in 1251
        // whatever the sequence was.
        QTest::addColumn<bool>("fits");
        QTest::addColumn<bool>("valid");
        // А is D0 90 and я is D1 8F, the two ends of the range that is handled in runs. The next
        // row has the seam inside it: п is D0 BF and р is D1 80.
        QTest::newRow("letters А and я") << QByteArray("Ая") << true << true;
        QTest::newRow("letters п and р, the ends of D0 and D1") << QByteArray("пр") << true << true;
        // Ё, D0 81, and ё, D1 91, share their lead bytes with А to я, so the lead byte alone does
        // not tell whether a letter belongs to a run.
        QTest::newRow("Ё and ё, two bytes beside А to я") << QByteArray("Ёё") << true << true;
        QTest::newRow("Ђ and ў, two bytes of other Cyrillic") << QByteArray("Ђў") << true << true;
        QTest::newRow("no-break space, two bytes below Cyrillic") << QByteArray("\u00A0") << true << true;
        QTest::newRow("euro and numero, three bytes 1251 has") << QByteArray("€№") << true << true;
        QTest::newRow("ä, two bytes 1251 lacks") << QByteArray("ä") << false << true;
        // D0 80 lies just beside Ё, D0 81, and has no byte in 1251, so a check by lead byte or by
        // block of letters would be too wide.
        QTest::newRow("Ѐ, a Cyrillic letter 1251 lacks") << QByteArray("Ѐ") << false << true;
        QTest::newRow("日, three bytes 1251 lacks") << QByteArray("日") << false << true;
        QTest::newRow("emoji, four bytes") << QByteArray("😀") << false << true;
        QTest::newRow("lead byte D0 then ASCII") << QByteArray("\xD0 ") << true << false;
        // The D0 90 after the stray D1 is a proper А: skipping ahead as if D1 had its continuation
        // would hide the fault.
        QTest::newRow("lead byte D1 then a lead byte") << QByteArray("\xD1\xD0\x90") << true << false;
        // Continuations run from 80 to BF. C0 is the first value above them, which a test for the
        // lower bound alone would let through.
        QTest::newRow("lead byte D0 then a byte above continuations")
            << QByteArray("\xD0\xC0") << true << false;
        QTest::newRow("stray continuation byte") << QByteArray("\x90") << true << false;
        QTest::newRow("overlong form") << QByteArray("\xC1\xBF") << true << false;
        // The emoji without its last byte, 80; the D0 of the text that follows is no continuation.
        QTest::newRow("four bytes cut short") << QByteArray("\xF0\x9F\x98") << true << false;
    }
    void utf8RunsStopAtEverySequence()
    {
        QFETCH(QByteArray, sequence);
        QFETCH(bool, fits);
        QFETCH(bool, valid);
        const QByteArray rest = QByteArray("Абонент 7 Иванович № 5, Сидорова Юлия Петровна\r\n").repeated(2);
        // x takes one byte and Ж two, so the runs before the sequence are 0 to 39 bytes of ASCII
        // or 0 to 78 bytes of letters, longer than two steps of sixteen in both cases.
        for (const QByteArray &unit : {QByteArray("x"), QByteArray("Ж")}) {
            for (int count = 0; count < 40; ++count) {
                const QByteArray bytes = unit.repeated(count) + sequence + rest;
                // Names the failing case in the message, such as "Ж 17", since one row covers
                // eighty of them.
                const QByteArray at = unit + " " + QByteArray::number(count);
                const phonebook::DecodedFile decoded = phonebook::decodeFile(bytes);
                // The expected text follows the encoding: Qt's UTF-8 decoder for a valid sequence,
                // the 1251 table for a faulty one.
                const QStringList lines = (valid ? QString::fromUtf8(bytes) : testing::decodeCp1251(bytes))
                                              .split(QStringLiteral("\r\n"));
                QVERIFY2(decoded.encoding == (valid ? Encoding::Utf8 : Encoding::Cp1251), at.constData());
                QVERIFY2(
                    decoded.lines.charset()
                        == (fits ? common::PackedLines::Charset::Cp1251 : common::PackedLines::Charset::Utf8),
                    at.constData());
                // The split gives three pieces, the last one empty after the closing CR LF, and
                // only the first two are lines.
                QVERIFY2(decoded.lines.toStringList() == lines.sliced(0, 2), at.constData());
                QVERIFY2(phonebook::encodeFile(decoded.lines, decoded.encoding).bytes == bytes,
                         at.constData());
            }
        }
    }

    void everyNonNulByteIn1251RoundTrips()
    {
        // Each byte stands between < and >, so no two high bytes meet and no lead byte can find
        // its continuation: the file cannot pass for UTF-8. CR and LF are left out because they
        // would end the line.
        QByteArray file;
        for (int byte = 1; byte < 256; ++byte)
            if (byte != '\r' && byte != '\n')
                file.append("<").append(char(byte)).append(">\r\n");
        const phonebook::DecodedFile decoded = phonebook::decodeFile(file);
        QCOMPARE(decoded.encoding, Encoding::Cp1251);
        // 256 values without NUL, CR and LF.
        QCOMPARE(decoded.lines.size(), 253);
        QCOMPARE(decoded.lines.at(0x98 - 3), QString("<") + QChar(0x0098) + ">");
        const phonebook::EncodedFile encoded = phonebook::encodeFile(decoded.lines, decoded.encoding);
        QCOMPARE(encoded.encoding, Encoding::Cp1251);
        QCOMPARE(encoded.bytes, file);
    }

    void encodeFile_data()
    {
        // clang-format off
        QTest::addColumn<QStringList>("lines");
        // The encoding asked for is only a preference; the written column holds what comes out
        // when the text does not fit it or would not be read back.
        QTest::addColumn<Encoding>("preferred");
        QTest::addColumn<Encoding>("written");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("no lines") << QStringList() << Encoding::Cp1251 << Encoding::Cp1251 << QByteArray();
        // An empty line still writes its end, which is what tells it from no lines in the row
        // before.
        QTest::newRow("one empty line") << QStringList{""} << Encoding::Cp1251 << Encoding::Cp1251 << QByteArray("\r\n");
        QTest::newRow("1251 Cyrillic") << QStringList{"Пётр", "€ 5"} << Encoding::Cp1251 << Encoding::Cp1251
                                       << QByteArray("\xCF\xB8\xF2\xF0\r\n\x88 5\r\n");
        // 1251 has no ä, so the whole file moves to UTF-8, and the mark makes the change plain to
        // the next reader. Ира, which would fit, goes with it.
        QTest::newRow("outside 1251") << QStringList{"Mä", "Ира"} << Encoding::Cp1251 << Encoding::Utf8WithBom
                                      << QByteArray("\xEF\xBB\xBFMä\r\nИра\r\n");
        // Рї is D0 BF in 1251, and those bytes are п in UTF-8. Written as asked, the file would
        // come back as another name.
        QTest::newRow("1251 bytes that read as UTF-8") << QStringList{"Рї"} << Encoding::Cp1251 << Encoding::Utf8WithBom
                                                       << QByteArray("\xEF\xBB\xBFРї\r\n");
        QTest::newRow("1251 with a NUL") << QStringList{QString(QChar(0)) + "Я"} << Encoding::Cp1251 << Encoding::Cp1251
                                         << QByteArray("\0\xDF\r\n", 4);
        // In 1251 this would be EF BB BF 61, a marked UTF-8 file holding just "a". Two rows of
        // this table belong together: with Я instead of a, the byte DF before CR is no UTF-8, and
        // 1251 can stay.
        QTest::newRow("1251 bytes that read as a BOM") << QStringList{"п»їa"} << Encoding::Cp1251 << Encoding::Utf8WithBom
                                                       << QByteArray("\xEF\xBB\xBFп»їa\r\n");
        QTest::newRow("UTF-8 kept") << QStringList{"Пётр"} << Encoding::Utf8 << Encoding::Utf8 << QByteArray("Пётр\r\n");
        QTest::newRow("UTF-8 with BOM kept") << QStringList{"abc"} << Encoding::Utf8WithBom << Encoding::Utf8WithBom
                                             << QByteArray("\xEF\xBB\xBF" "abc\r\n");
        // The second line is empty, so CR LF appears twice, each as four bytes: 14 with the mark.
        QTest::newRow("UTF-16 LE kept") << QStringList{"Mä", ""} << Encoding::Utf16LE << Encoding::Utf16LE
                                        << QByteArray("\xFF\xFEM\0\xE4\0\r\0\n\0\r\0\n\0", 14);
        QTest::newRow("UTF-16 BE kept") << QStringList{"Я"} << Encoding::Utf16BE << Encoding::Utf16BE
                                        << QByteArray("\xFE\xFF\x04\x2F\0\r\0\n", 8);
        // The bytes FF FE 0D 0A open with a UTF-16 mark, but decodeFile recognises the plain CR
        // LF, so 1251 reads back and is kept.
        QTest::newRow("1251 beginning with яю kept") << QStringList{"яю"} << Encoding::Cp1251 << Encoding::Cp1251
                                                     << QByteArray("\xFF\xFE\r\n");
        QTest::newRow("1251 beginning with п»ї kept") << QStringList{"п»їЯ"} << Encoding::Cp1251 << Encoding::Cp1251
                                                      << QByteArray("\xEF\xBB\xBF\xDF\r\n");
        QTest::newRow("UTF-16 LE without BOM kept") << QStringList{"Mä"} << Encoding::Utf16LEBare << Encoding::Utf16LEBare
                                                    << QByteArray("M\0\xE4\0\r\0\n\0", 8);
        QTest::newRow("UTF-16 BE without BOM kept") << QStringList{"Я"} << Encoding::Utf16BEBare << Encoding::Utf16BEBare
                                                    << QByteArray("\x04\x2F\0\r\0\n", 6);
        QTest::newRow("UTF-16 without BOM, no lines") << QStringList() << Encoding::Utf16LEBare << Encoding::Utf16LEBare
                                                      << QByteArray();
        // U+0A0D in little endian is 0D 0A, the very bytes of a CR LF in 1251. Without a mark the
        // file would be taken for that, so the mark is added and the byte order kept.
        QTest::newRow("UTF-16 without BOM that would not read back gets the mark")
            << QStringList{QString(QChar(0x0A0D))} << Encoding::Utf16LEBare << Encoding::Utf16LE
            << QByteArray("\xFF\xFE\x0D\x0A\r\0\n\0", 8);
        // U+0D00 gives 00 0D 0D 00 0A 00, which still reads back as UTF-16 and needs no mark.
        QTest::newRow("UTF-16 without BOM, Malayalam kept") << QStringList{QString(QChar(0x0D00))} << Encoding::Utf16LEBare
                                                            << Encoding::Utf16LEBare << QByteArray("\0\x0D\r\0\n\0", 6);
        QTest::newRow("UTF-16 LE, lone surrogate kept") << QStringList{QString(QChar(0xDC00)) + "a"} << Encoding::Utf16LE
                                                       << Encoding::Utf16LE << QByteArray("\xFF\xFE\x00\xDC" "a\0\r\0\n\0", 10);
        QTest::newRow("1251, longer than a row shows") << QStringList{QString(3000, QChar(u'я')) + "ё"} << Encoding::Cp1251
                                                       << Encoding::Cp1251 << QByteArray(3000, '\xFF') + "\xB8\r\n";
        // Without a mark the ten bytes pair up as D081 D0B6 000D 0A08 0D0A, where 000D looks like
        // a big-endian CR. The next row has seven bytes, an odd number, so it cannot be mistaken
        // and stays as it was.
        QTest::newRow("UTF-8 with a NUL that would read as UTF-16 gets the mark") << QStringList{"Ёж" + QString(QChar(0)), "\x08"}
                                                                                   << Encoding::Utf8 << Encoding::Utf8WithBom
                                                                                   << QByteArray("\xEF\xBB\xBFЁж\0\r\n\x08\r\n", 13);
        QTest::newRow("UTF-8 with a NUL kept") << QStringList{"Ёж" + QString(QChar(0))} << Encoding::Utf8 << Encoding::Utf8
                                               << QByteArray("Ёж\0\r\n", 7);
        // In 1251 this is 00 0D 0A 41 0D 0A: six bytes whose first pair is again a big-endian CR.
        QTest::newRow("1251 with a NUL that would read as UTF-16 gets the mark") << QStringList{QString(QChar(0)), "A"}
            << Encoding::Cp1251 << Encoding::Utf8WithBom << QByteArray("\xEF\xBB\xBF\0\r\nA\r\n", 9);
        // The text's own U+FEFF would be taken for the mark and lost, so a real mark goes in front
        // of it and the bytes EF BB BF appear twice.
        QTest::newRow("UTF-8 starting with U+FEFF") << QStringList{QString(QChar(0xFEFF)) + "a"} << Encoding::Utf8
                                                    << Encoding::Utf8WithBom << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "a\r\n");
        // clang-format on
    }
    void encodeFile()
    {
        QFETCH(QStringList, lines);
        QFETCH(Encoding, preferred);
        QFETCH(Encoding, written);
        QFETCH(QByteArray, bytes);
        const phonebook::EncodedFile encoded = phonebook::encodeFile(common::PackedLines(lines), preferred);
        QCOMPARE(encoded.encoding, written);
        QCOMPARE(encoded.bytes, bytes);
        // The rule behind every change of encoding in the table: whatever is written must read
        // back as the same lines.
        QCOMPARE(phonebook::decodeFile(encoded.bytes).lines.toStringList(), lines);
        // The same lines kept in UTF-8, as a list turns when a line 1251 lacks was added, write the same.
        common::PackedLines utf8{"日"};
        utf8.append(common::PackedLines(lines));
        utf8.removeAt(0);
        // Taking the 日 out again does not turn the list back to 1251. Without this check the
        // comparison below could silently repeat the one above.
        QCOMPARE(utf8.charset(), common::PackedLines::Charset::Utf8);
        const phonebook::EncodedFile fromUtf8 = phonebook::encodeFile(utf8, preferred);
        QCOMPARE(fromUtf8.encoding, written);
        QCOMPARE(fromUtf8.bytes, bytes);
    }

    // A file read, given one more entry and written keeps every other entry byte for byte, in the
    // encoding it was read in.
    void addingKeepsEveryOtherEntry_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("added");
        QTest::addColumn<Encoding>("encoding");
        // The first line mixes UTF-8 bytes with FF and the last is 1251. Its bytes must survive
        // although the text looks garbled on the screen.
        QTest::newRow("UTF-8 mark, then a byte UTF-8 lacks") << "\xEF\xBB\xBFИван\xFF\r\nПётр\r\n" + cp1251("Ян\r\n") << "Анна" << Encoding::Cp1251;
        QTest::newRow("1251 beginning with п»ї") << cp1251("п»їИван\r\nПётр\r\n") << "Анна" << Encoding::Cp1251;
        QTest::newRow("1251 beginning with яю") << cp1251("яюИван\r\nПётр\r\n") << "Анна" << Encoding::Cp1251;
        QTest::newRow("1251 beginning with юя") << cp1251("юяОлег\r\n") << "Анна" << Encoding::Cp1251;
        QTest::newRow("UTF-16 LE with BOM, Malayalam") << "\xFF\xFE" + utf16le("ഊർമിള\r\n") << "Анна" << Encoding::Utf16LE;
        // The added name is Gujarati too, so the new bytes bring more 0A that are not line feeds,
        // and the unmarked encoding must still be recognised.
        QTest::newRow("UTF-16 LE without BOM, Gujarati") << utf16le("અમિત\r\nગીતા\r\n") << "ગીતા" << Encoding::Utf16LEBare;
        QTest::newRow("UTF-16 BE without BOM, Malayalam") << utf16be("ഊർമിള\r\n") << "അനു" << Encoding::Utf16BEBare;
        // The old file does not end its last line, so writing has to end it before the new entry
        // can follow.
        QTest::newRow("UTF-16 LE without BOM, one line") << utf16le("Anna 5") << "Иван" << Encoding::Utf16LEBare;
        QTest::newRow("UTF-16 LE without BOM, one Gujarati line") << utf16le("અમિત 5") << "ગીતા" << Encoding::Utf16LEBare;
        QTest::newRow("UTF-16 LE with BOM, one Gujarati line") << "\xFF\xFE" + utf16le("અમિત") << "ગીતા" << Encoding::Utf16LE;
        QTest::newRow("UTF-16 BE with BOM, one Malayalam line") << "\xFE\xFF" + utf16be("അനു") << "ഊർമിള" << Encoding::Utf16BE;
        QTest::newRow("UTF-16 LE with BOM, one CJK line") << "\xFF\xFE" + utf16le("上海不") << "Иван" << Encoding::Utf16LE;
        QTest::newRow("UTF-16 LE without BOM, one CJK line") << utf16le("上海 5") << "不" << Encoding::Utf16LEBare;
        // 不上 is 4E 0D 4E 0A in big endian: a CR and an LF byte, neither of them a line end.
        QTest::newRow("UTF-16 BE without BOM, one CJK line") << utf16be("不上 7") << "Иван" << Encoding::Utf16BEBare;
        // clang-format on
    }
    void addingKeepsEveryOtherEntry()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, added);
        QFETCH(Encoding, encoding);
        phonebook::DecodedFile decoded = phonebook::decodeFile(bytes);
        QCOMPARE(decoded.encoding, encoding);
        // Taken before the append, which changes the list in place.
        const QStringList read = decoded.lines.toStringList();
        decoded.lines.append(added);
        const phonebook::EncodedFile written = phonebook::encodeFile(decoded.lines, decoded.encoding);
        QCOMPARE(written.encoding, encoding);
        // The old bytes must be the beginning of the new file; an unterminated last line only
        // gains its end behind them. On failure the message shows the bytes in hex.
        QVERIFY2(written.bytes.startsWith(bytes), written.bytes.toHex(' ').constData());
        const phonebook::DecodedFile reread = phonebook::decodeFile(written.bytes);
        // Recognised anew from the longer file: the added entry must not tip the judgement to
        // another encoding.
        QCOMPARE(reread.encoding, encoding);
        QCOMPARE(reread.lines.toStringList(), read + QStringList{added});
    }

    // A file is handed over in pieces of at most a mebibyte, or one line when that is longer; a
    // refused piece ends the writing with its reason.
    void writeLinesInPieces()
    {
        common::PackedLines lines;
        // In 1251 these lines take 1488890 bytes with their ends, more than one mebibyte, so they
        // alone need two pieces.
        for (int i = 0; i < 100000; ++i)
            lines.append(QStringLiteral("Абонент %1").arg(i));
        // 3145728 letters: three mebibytes in 1251 and six in UTF-8 or UTF-16, above the limit for
        // a piece in each.
        const QString longLine(3 << 20, QChar(u'я'));
        lines.append(longLine);
        // A short line behind the long one shows that writing goes on normally after an oversized
        // piece.
        lines.append(u"конец");
        for (const Encoding encoding : {Encoding::Cp1251, Encoding::Utf8WithBom, Encoding::Utf16LE}) {
            QByteArray file;
            QList<qsizetype> pieces;
            const auto write = [&](QByteArrayView piece) {
                pieces.append(piece.size());
                file.append(piece);
                // An empty answer accepts the piece; any text would stop the writing and be
                // returned as the reason.
                return QString();
            };
            QCOMPARE(phonebook::writeLines(lines, encoding, write), QString());
            const phonebook::DecodedFile decoded = phonebook::decodeFile(file);
            QCOMPARE(decoded.encoding, encoding);
            QCOMPARE(decoded.lines, lines);
            // At least two pieces for the short lines, one for the long line and one for the last
            // make four.
            QVERIFY(pieces.size() > 3);
            const qsizetype longest = *std::max_element(pieces.begin(), pieces.end());
            // Compares bytes with letters, which works as a lower bound because я takes at least
            // one byte in each encoding.
            QVERIFY(longest >= longLine.size());
            // Exactly one piece may pass 1048576 bytes, the one with the long line; a second would
            // mean that short lines were gathered beyond the limit.
            QCOMPARE(
                std::count_if(pieces.begin(), pieces.end(), [](qsizetype size) { return size > (1 << 20); }),
                1);
        }
        int calls = 0;
        const auto refuse = [&calls](QByteArrayView) {
            ++calls;
            return QStringLiteral("нет места на диске");
        };
        QCOMPARE(phonebook::writeLines(lines, Encoding::Cp1251, refuse),
                 QStringLiteral("нет места на диске"));
        // The same lines need several pieces, so a count of one shows that nothing more was
        // offered after the refusal.
        QCOMPARE(calls, 1);
    }

    void encodingDetectionMatchesDecoding_data()
    {
        // No expected encoding is listed: the test asks only that both functions agree, and the
        // decodeFile table says what is right.
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("1251") << QByteArray("\xCF\xE5\r\n");
        QTest::newRow("UTF-8") << QByteArray("Пётр\r\n");
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF"
                                                      "a");
        // The length counts the closing zero of the last unit: FF FE 61 00.
        QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE"
                                                 "a\0",
                                                 4);
        QTest::newRow("UTF-16 BE") << QByteArray("\xFE\xFF\0a", 4);
        QTest::newRow("broken UTF-8") << QByteArray("\xD0\r\n");
        QTest::newRow("UTF-16 LE without BOM") << QByteArray("a\0\r\0\n\0", 6);
        QTest::newRow("UTF-16 BE without BOM") << QByteArray("\0a\0\n", 4);
        QTest::newRow("1251 with NULs") << QByteArray("a\0b\r\n\0\r\n", 8);
    }
    void encodingDetectionMatchesDecoding()
    {
        QFETCH(QByteArray, bytes);
        // Were the two to differ, a caller that asks for the encoding first would be told
        // something other than what the file is then read as.
        QCOMPARE(phonebook::detectEncoding(bytes), phonebook::decodeFile(bytes).encoding);
    }

    // A file of as many lines as the limit is read; one more line and it is refused, whatever
    // the encoding counts its lines in.
    void lineLimitIsTheLargestLineCountRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The type must be exactly qsizetype, the one the test fetches, hence the casts in the
        // rows.
        QTest::addColumn<qsizetype>("lines");
        // CR LF and LF end two lines, and the unterminated c is the third against the limit.
        QTest::newRow("1251") << QByteArray("a\r\nb\nc") << qsizetype(3);
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBFа\r\nб\r\n") << qsizetype(2);
        QTest::newRow("UTF-16 LE") << "\xFF\xFE" + QByteArray("a\0\r\0\n\0b\0", 8) << qsizetype(2);
        // In UTF-16 the line feeds are the units 00 0A; with c at the end there are again three
        // lines.
        QTest::newRow("UTF-16 BE without BOM") << QByteArray("\0a\0\n\0b\0\n\0c", 10) << qsizetype(3);
    }
    void lineLimitIsTheLargestLineCountRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qsizetype, lines);
        const Encoding encoding = phonebook::detectEncoding(bytes);
        // Given a limit, decodeFile returns an optional, empty when the file has more lines than
        // that.
        const std::optional<phonebook::DecodedFile> atLimit = phonebook::decodeFile(bytes, lines);
        QVERIFY(atLimit.has_value());
        QCOMPARE(atLimit->lines.size(), lines);
        // The limit must not influence which encoding is recognised.
        QCOMPARE(atLimit->encoding, encoding);
        // One below the true count is refused outright, not answered with a shortened list.
        QVERIFY(!phonebook::decodeFile(bytes, lines - 1).has_value());
    }
};

// Runs without a display, as nothing here needs a GUI. The .moc include belongs after the class
// because a class with Q_OBJECT in a .cpp file has its meta-object code compiled there.
QTEST_GUILESS_MAIN(LineCodecTests)
#include "tst_line_codec.moc"

#include "line_codec.h"

#include "cp1251.h"

#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace phonebook {
namespace {

using Charset = common::PackedLines::Charset;

constexpr QByteArrayView utf8Bom("\xEF\xBB\xBF", 3);
constexpr QByteArrayView utf16LeBom("\xFF\xFE", 2);
constexpr QByteArrayView utf16BeBom("\xFE\xFF", 2);

// The first byte from `p` on that is not ASCII, or `end`; eight bytes at a time.
const uchar *skipAscii(const uchar *p, const uchar *end)
{
    while (end - p >= 8) {
        quint64 word = 0;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080U)
            break;
        p += 8;
    }
    while (p < end && *p < 0x80)
        ++p;
    return p;
}

// Whether the bytes are well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF. Allocates nothing, and stops at the first fault, which in a
// file of code page 1251 is the first Cyrillic letter; *ascii turns false at the first byte
// above 0x7F.
bool isUtf8(QByteArrayView bytes, bool *ascii = nullptr)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    while (p < end) {
        p = skipAscii(p, end);
        if (p == end)
            break;
        const uchar lead = *p;
        int length = 0;
        uchar low = 0x80;
        uchar high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (ascii)
            *ascii = false;
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i < length; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        p += length;
    }
    return true;
}

char16_t unitAt(const uchar *data, qsizetype i, bool littleEndian)
{
    return littleEndian ? qFromLittleEndian<char16_t>(data + 2 * i) : qFromBigEndian<char16_t>(data + 2 * i);
}

bool isLineBreakByte(uchar byte) { return byte == '\n' || byte == '\r'; }

// Whether UTF-16 of one byte order, after its mark, is plausible: its line breaks are whole
// units of that order, or it has no CR or LF byte at all. Text of code page 1251 that begins with
// "яю" or "юя" has its line breaks as single bytes, never beside a zero byte.
bool isMarkedUtf16(QByteArrayView bytes, bool littleEndian)
{
    if (bytes.size() % 2 != 0)
        return false;
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    bool lineBreakByte = false;
    for (qsizetype i = 0; i < bytes.size() / 2; ++i) {
        const char16_t unit = unitAt(data, i, littleEndian);
        if (unit == u'\n' || unit == u'\r')
            return true;
        lineBreakByte = lineBreakByte || isLineBreakByte(data[2 * i]) || isLineBreakByte(data[2 * i + 1]);
    }
    return !lineBreakByte;
}

// Whether the bytes read as UTF-16 text of one byte order without a mark: no U+0000, every
// surrogate in a pair, and a unit holding a CR or LF byte that is no line break a character
// Unicode assigns, as Gurmukhi, Gujarati, Malayalam and Sinhala letters are (a CR LF of text of
// another encoding with a NUL in it, read as one unit, is not). Without a line break among the
// units, a file of one line, a CR or LF byte is only the high byte of a letter of those scripts.
bool isBareUtf16(QByteArrayView bytes, bool littleEndian)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype units = bytes.size() / 2;
    bool lineBreak = false;
    bool lowLineBreakByte = false;
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t unit = unitAt(data, i, littleEndian);
        if (unit == 0 || QChar::isLowSurrogate(unit))
            return false;
        if (QChar::isHighSurrogate(unit)) {
            if (++i == units || !QChar::isLowSurrogate(unitAt(data, i, littleEndian)))
                return false;
            continue;
        }
        if (unit == u'\n' || unit == u'\r') {
            lineBreak = true;
            continue;
        }
        const bool low = isLineBreakByte(uchar(unit));
        if ((low || isLineBreakByte(uchar(unit >> 8))) && QChar::category(unit) == QChar::Other_NotAssigned)
            return false;
        lowLineBreakByte = lowLineBreakByte || low;
    }
    return lineBreak || !lowLineBreakByte;
}

// The byte order of UTF-16 without a mark: the one whose high bytes hold most of the zero
// bytes, as those of ASCII characters do, if the bytes read as text in it.
std::optional<Encoding> bareUtf16(QByteArrayView bytes)
{
    // Without a zero byte both counts below are zero.
    if (bytes.isEmpty() || bytes.size() % 2 != 0 || !std::memchr(bytes.data(), 0, bytes.size()))
        return std::nullopt;
    qsizetype evenZeros = 0;
    qsizetype oddZeros = 0;
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        evenZeros += bytes[i] == 0;
        oddZeros += bytes[i + 1] == 0;
    }
    if (evenZeros == oddZeros)
        return std::nullopt;
    const bool littleEndian = oddZeros > evenZeros;
    if (!isBareUtf16(bytes, littleEndian))
        return std::nullopt;
    return littleEndian ? Encoding::Utf16LEBare : Encoding::Utf16BEBare;
}

bool isLittleEndian(Encoding encoding)
{
    return encoding == Encoding::Utf16LE || encoding == Encoding::Utf16LEBare;
}

bool isUtf16Encoding(Encoding encoding)
{
    return encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE || encoding == Encoding::Utf16LEBare
           || encoding == Encoding::Utf16BEBare;
}

// Calls take(start, length) for each line of a sequence of UTF-16 code units.
template <typename Unit, typename Take> void forEachLine(qsizetype size, Unit unitAt, Take take)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = unitAt(i);
        if (c != u'\n' && c != u'\r')
            continue;
        take(start, i - start);
        if (c == u'\r' && i + 1 < size && unitAt(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        take(start, size - start);
}

// Calls found(i) for the position i of each CR and LF in the bytes, in order: sixteen bytes at a
// time where the processor has SSE2 (every x86-64 one), as most bytes are neither.
template <typename Found> void forEachLineBreakByte(QByteArrayView bytes, Found found)
{
    const char *const data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= size; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        auto mask =
            unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, lf), _mm_cmpeq_epi8(chunk, cr))));
        for (; mask != 0; mask &= mask - 1)
            found(i + std::countr_zero(mask));
    }
#endif
    for (; i < size; ++i)
        if (data[i] == '\n' || data[i] == '\r')
            found(i);
}

// Calls take(start, length) for each line of bytes of 1251 or UTF-8, as forEachLine() does. The
// bytes before the line break found last may change meanwhile.
template <typename Take> void forEachByteLine(QByteArrayView bytes, Take take)
{
    qsizetype start = 0;
    forEachLineBreakByte(bytes, [&](qsizetype i) {
        const bool endOfCrLf = bytes[i] == '\n' && i == start && i > 0 && bytes[i - 1] == '\r';
        if (!endOfCrLf)
            take(start, i - start);
        start = i + 1;
    });
    if (start < bytes.size())
        take(start, bytes.size() - start);
}

// How many lines decodeFile() finds in bytes of an encoding, counted without decoding them.
qsizetype lineCount(QByteArrayView bytes, Encoding encoding)
{
    qsizetype lines = 0;
    const auto count = [&lines](qsizetype, qsizetype) { ++lines; };
    if (!isUtf16Encoding(encoding)) {
        forEachByteLine(bytes.sliced(encoding == Encoding::Utf8WithBom ? utf8Bom.size() : 0), count);
        return lines;
    }
    const bool marked = encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE;
    const auto *data = reinterpret_cast<const uchar *>(bytes.data()) + (marked ? 2 : 0);
    const bool littleEndian = isLittleEndian(encoding);
    forEachLine((bytes.size() - (marked ? 2 : 0)) / 2,
                [data, littleEndian](qsizetype i) { return unitAt(data, i, littleEndian); }, count);
    return lines;
}

// Room for the ends of the lines a session adds, so that the first add does not move them all.
constexpr qsizetype roomForAddedLines = 4096;

// The `count` lines of bytes of 1251 or of well-formed UTF-8 from `from` on, which are their own
// packed form: each is moved down over the line breaks before it, in the same buffer, so that
// reading a file takes no second one. The bytes freed at the end are left as room for added
// entries.
common::PackedLines compactLines(QByteArray bytes, qsizetype from, qsizetype count, Charset charset)
{
    char *const begin = bytes.data();
    const QByteArrayView text = QByteArrayView(bytes).sliced(from);
    QList<quint32> ends;
    ends.reserve(count + roomForAddedLines);
    ends.resize(count);
    quint32 *end = ends.data();
    char *out = begin;
    forEachByteLine(text, [&](qsizetype start, qsizetype length) {
        std::memmove(out, text.data() + start, length);
        out += length;
        *end++ = quint32(out - begin);
    });
    bytes.truncate(out - begin);
    return {std::move(bytes), std::move(ends), charset};
}

common::PackedLines utf16Lines(QByteArrayView bytes, qsizetype count, bool littleEndian)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    const auto unit = [data, littleEndian](qsizetype i) { return unitAt(data, i, littleEndian); };
    // A unit takes at most three bytes, a pair of them four.
    QByteArray text(bytes.size() / 2 * 3, Qt::Uninitialized);
    auto *const begin = reinterpret_cast<uchar *>(text.data());
    uchar *out = begin;
    QList<quint32> ends;
    ends.reserve(count);
    forEachLine(bytes.size() / 2, unit, [&](qsizetype start, qsizetype length) {
        for (qsizetype i = start; i < start + length; ++i) {
            char32_t c = unit(i);
            if (QChar::isHighSurrogate(c) && i + 1 < start + length && QChar::isLowSurrogate(unit(i + 1)))
                c = QChar::surrogateToUcs4(char16_t(c), unit(++i));
            common::putCodePoint(out, c);
        }
        ends.append(quint32(out - begin));
    });
    text.truncate(out - begin);
    return {std::move(text), std::move(ends), Charset::Utf8};
}

void putUtf16(uchar *&out, char16_t unit, bool littleEndian)
{
    if (littleEndian)
        qToLittleEndian<char16_t>(unit, out);
    else
        qToBigEndian<char16_t>(unit, out);
    out += 2;
}

// A line in UTF-16 followed by CR LF.
uchar *putUtf16(uchar *out, QByteArrayView line, Charset charset, bool littleEndian)
{
    const auto *p = reinterpret_cast<const uchar *>(line.data());
    const uchar *const end = p + line.size();
    while (p < end) {
        const char32_t c = charset == Charset::Cp1251 ? common::cp1251Char(*p++) : common::nextCodePoint(p);
        if (c < 0x10000) {
            putUtf16(out, char16_t(c), littleEndian);
        } else {
            putUtf16(out, QChar::highSurrogate(c), littleEndian);
            putUtf16(out, QChar::lowSurrogate(c), littleEndian);
        }
    }
    putUtf16(out, u'\r', littleEndian);
    putUtf16(out, u'\n', littleEndian);
    return out;
}

uchar *putBytes(uchar *out, QByteArrayView bytes)
{
    return std::copy_n(reinterpret_cast<const uchar *>(bytes.data()), bytes.size(), out);
}

uchar *putLineBreak(uchar *out)
{
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

// A line in code page 1251 followed by CR LF; nothing when a character has no byte there.
uchar *putCp1251(uchar *out, QByteArrayView line, Charset charset)
{
    out = charset == Charset::Cp1251 ? putBytes(out, line) : common::utf8ToCp1251(out, line);
    return out ? putLineBreak(out) : nullptr;
}

// Whether packed UTF-8 is well-formed UTF-8 as it is: it holds no lone surrogate.
bool isPlainUtf8(QByteArrayView packed)
{
    for (qsizetype i = packed.indexOf('\xED'); i >= 0; i = packed.indexOf('\xED', i + 1))
        if (i + 1 < packed.size() && static_cast<unsigned char>(packed[i + 1]) >= 0xA0)
            return false;
    return true;
}

// A line in UTF-8 followed by CR LF; from code page 1251 it may write three bytes past that.
uchar *putUtf8(uchar *out, const common::PackedLines &lines, qsizetype i)
{
    const QByteArrayView line = lines.bytesAt(i);
    if (lines.charset() == Charset::Cp1251)
        out = common::cp1251ToUtf8(out, line);
    else if (isPlainUtf8(line))
        out = putBytes(out, line);
    else // as QString writes a lone surrogate
        out = putBytes(out, lines.at(i).toUtf8());
    return putLineBreak(out);
}

QByteArrayView byteOrderMark(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8WithBom:
        return utf8Bom;
    case Encoding::Utf16LE:
        return utf16LeBom;
    case Encoding::Utf16BE:
        return utf16BeBom;
    case Encoding::Cp1251:
    case Encoding::Utf8:
    case Encoding::Utf16LEBare:
    case Encoding::Utf16BEBare:
        break;
    }
    return {};
}

// The most bytes a line's packed byte takes in an encoding: three in UTF-8 from code page 1251;
// two in UTF-16 (a code point of UTF-8 takes at least half as many bytes as its units); else one
// (a lone surrogate written as UTF-8 by QString takes no more than its packed three bytes).
qsizetype mostBytesPerPackedByte(Encoding encoding, Charset charset)
{
    if (isUtf16Encoding(encoding))
        return 2;
    const bool utf8 = encoding == Encoding::Utf8 || encoding == Encoding::Utf8WithBom;
    return utf8 && charset == Charset::Cp1251 ? 3 : 1;
}

// Writes a line in an encoding followed by CR LF; nothing when a character has no byte in it.
uchar *putLine(uchar *out, const common::PackedLines &lines, qsizetype i, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Cp1251:
        return putCp1251(out, lines.bytesAt(i), lines.charset());
    case Encoding::Utf8:
    case Encoding::Utf8WithBom:
        return putUtf8(out, lines, i);
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
    case Encoding::Utf16LEBare:
    case Encoding::Utf16BEBare:
        break;
    }
    return putUtf16(out, lines.bytesAt(i), lines.charset(), isLittleEndian(encoding));
}

// The lines in code page 1251, or nothing when a character has no byte there.
std::optional<common::PackedLines> inCp1251(const common::PackedLines &lines)
{
    if (lines.charset() == Charset::Cp1251)
        return lines;
    QByteArray text(lines.byteCount(), Qt::Uninitialized); // a character takes one byte or more
    auto *const begin = reinterpret_cast<uchar *>(text.data());
    uchar *out = begin;
    QList<quint32> ends;
    ends.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        out = common::utf8ToCp1251(out, lines.bytesAt(i));
        if (!out)
            return std::nullopt;
        ends.append(quint32(out - begin));
    }
    text.truncate(out - begin);
    return common::PackedLines(std::move(text), std::move(ends), Charset::Cp1251);
}

enum class ReadBack { Same, Other, WholeFileTells };

// Whether lines written in code page 1251 read back as 1251 (`Other` too when a character has no
// byte there). They do unless every line is well-formed UTF-8 and one is not ASCII; lines that
// all are UTF-8 are UTF-8 one after the other, so only text that is needs looking at line by
// line. A NUL, the one zero byte 1251 text can have, could make the file read as UTF-16 without
// a mark, and a first line that starts with the bytes of a byte-order mark may read as marked:
// only the whole file tells.
ReadBack cp1251ReadBack(const common::PackedLines &lines)
{
    const std::optional<common::PackedLines> cp1251 = inCp1251(lines);
    if (!cp1251)
        return ReadBack::Other;
    const QByteArrayView text = cp1251->text();
    const QByteArrayView first = cp1251->isEmpty() ? QByteArrayView() : cp1251->bytesAt(0);
    if (text.contains('\0') || first.startsWith(utf8Bom) || first.startsWith(utf16LeBom)
        || first.startsWith(utf16BeBom))
        return ReadBack::WholeFileTells;
    bool ascii = true;
    bool utf8 = isUtf8(text, &ascii) && !ascii;
    for (qsizetype i = 0; utf8 && i < cp1251->size(); ++i)
        utf8 = isUtf8(cp1251->bytesAt(i));
    return utf8 ? ReadBack::Other : ReadBack::Same;
}

QByteArray wholeFile(const common::PackedLines &lines, Encoding encoding)
{
    QByteArray bytes;
    writeLines(lines, encoding, [&bytes](QByteArrayView piece) {
        bytes.append(piece);
        return QString();
    });
    return bytes;
}

bool readsBackAs(const common::PackedLines &lines, Encoding encoding)
{
    return detectEncoding(wholeFile(lines, encoding)) == encoding;
}

} // namespace

Encoding detectEncoding(QByteArrayView bytes)
{
    // Bytes after a mark that do not fit it are text of code page 1251 that begins with the
    // mark's letters ("п»ї", "яю", "юя"), or a file whose bytes no encoding but 1251 keeps.
    if (bytes.startsWith(utf8Bom))
        return isUtf8(bytes.sliced(utf8Bom.size())) ? Encoding::Utf8WithBom : Encoding::Cp1251;
    if (bytes.startsWith(utf16LeBom) && isMarkedUtf16(bytes.sliced(utf16LeBom.size()), true))
        return Encoding::Utf16LE;
    if (bytes.startsWith(utf16BeBom) && isMarkedUtf16(bytes.sliced(utf16BeBom.size()), false))
        return Encoding::Utf16BE;
    if (const std::optional<Encoding> bare = bareUtf16(bytes))
        return *bare;
    bool ascii = true;
    if (!isUtf8(bytes, &ascii) || ascii)
        return Encoding::Cp1251;
    return Encoding::Utf8;
}

DecodedFile decodeFile(QByteArray bytes)
{
    const Encoding encoding = detectEncoding(bytes);
    return *decodeFile(std::move(bytes), encoding, std::numeric_limits<qsizetype>::max());
}

std::optional<DecodedFile> decodeFile(QByteArray bytes, Encoding encoding, qsizetype lineLimit)
{
    const qsizetype count = lineCount(bytes, encoding);
    if (count > lineLimit)
        return std::nullopt;
    switch (encoding) {
    case Encoding::Utf8WithBom:
        return DecodedFile{compactLines(std::move(bytes), utf8Bom.size(), count, Charset::Utf8), encoding};
    case Encoding::Utf8:
        return DecodedFile{compactLines(std::move(bytes), 0, count, Charset::Utf8), encoding};
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        return DecodedFile{utf16Lines(QByteArrayView(bytes).sliced(2), count, isLittleEndian(encoding)),
                           encoding};
    case Encoding::Utf16LEBare:
    case Encoding::Utf16BEBare:
        return DecodedFile{utf16Lines(bytes, count, isLittleEndian(encoding)), encoding};
    case Encoding::Cp1251:
        break;
    }
    return DecodedFile{compactLines(std::move(bytes), 0, count, Charset::Cp1251), Encoding::Cp1251};
}

Encoding encodingFor(const common::PackedLines &lines, Encoding preferred)
{
    switch (preferred) {
    case Encoding::Cp1251:
        switch (cp1251ReadBack(lines)) {
        case ReadBack::Same:
            return preferred;
        case ReadBack::Other:
            return Encoding::Utf8WithBom;
        case ReadBack::WholeFileTells:
            break;
        }
        return readsBackAs(lines, preferred) ? preferred : Encoding::Utf8WithBom;
    case Encoding::Utf8:
        // UTF-8 made from text is well-formed, so it reads back as UTF-8, or as 1251 when it is
        // plain ASCII, which is the same text; unless it starts with a byte-order mark, or a NUL
        // beside its bytes makes it read as UTF-16 without a mark, which only the whole file tells.
        if (!lines.isEmpty() && lines.at(0, 1) == QChar(0xFEFF))
            return Encoding::Utf8WithBom;
        return !lines.text().contains('\0') || readsBackAs(lines, preferred) ? preferred
                                                                             : Encoding::Utf8WithBom;
    case Encoding::Utf8WithBom:
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        return preferred;
    case Encoding::Utf16LEBare:
        return lines.isEmpty() || readsBackAs(lines, preferred) ? preferred : Encoding::Utf16LE;
    case Encoding::Utf16BEBare:
        return lines.isEmpty() || readsBackAs(lines, preferred) ? preferred : Encoding::Utf16BE;
    }
    return preferred;
}

QString writeLines(const common::PackedLines &lines, Encoding encoding, const ByteSink &write)
{
    const qsizetype perByte = mostBytesPerPackedByte(encoding, lines.charset());
    const qsizetype lineBreak = isUtf16Encoding(encoding) ? 4 : 2;
    const qsizetype padding = 3;
    const qsizetype most =
        byteOrderMark(encoding).size() + perByte * lines.byteCount() + lineBreak * lines.size();
    QByteArray piece(std::min(most, qsizetype(1) << 20) + padding, Qt::Uninitialized);
    auto *begin = reinterpret_cast<uchar *>(piece.data());
    uchar *p = putBytes(begin, byteOrderMark(encoding));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype mostForLine = perByte * lines.bytesAt(i).size() + lineBreak + padding;
        if (p - begin + mostForLine > piece.size()) {
            if (QString refused = write(QByteArrayView(begin, p - begin)); !refused.isEmpty())
                return refused;
            if (mostForLine > piece.size())
                piece.resize(mostForLine);
            p = begin = reinterpret_cast<uchar *>(piece.data());
        }
        p = putLine(p, lines, i, encoding);
        if (!p)
            return QStringLiteral("в строке %1 есть знак, которого нет в кодировке файла").arg(i + 1);
    }
    return p == begin ? QString() : write(QByteArrayView(begin, p - begin));
}

EncodedFile encodeFile(const common::PackedLines &lines, Encoding preferred)
{
    const Encoding encoding = encodingFor(lines, preferred);
    return {wholeFile(lines, encoding), encoding};
}

} // namespace phonebook

#include "line_codec.h"

#include "cp1251.h"

#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <optional>

namespace phonebook {
namespace {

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

bool isUtf16(QByteArrayView bytes, QByteArrayView bom)
{
    return bytes.size() % 2 == 0 && bytes.startsWith(bom);
}

char16_t unitAt(const uchar *data, qsizetype i, bool littleEndian)
{
    return littleEndian ? qFromLittleEndian<char16_t>(data + 2 * i) : qFromBigEndian<char16_t>(data + 2 * i);
}

// Whether the bytes read as UTF-16 text of one byte order: a line break among the units, no
// U+0000, no CR or LF byte where ASCII text has its zero byte (text of another encoding with a
// NUL in it would read so), and every surrogate in a pair.
bool isBareUtf16(QByteArrayView bytes, bool littleEndian)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    bool lineBreak = false;
    for (qsizetype i = 0; i < bytes.size() / 2; ++i) {
        const char16_t unit = unitAt(data, i, littleEndian);
        const char16_t high = unit >> 8;
        if (unit == 0 || high == u'\n' || high == u'\r' || QChar::isLowSurrogate(unit))
            return false;
        if (QChar::isHighSurrogate(unit)) {
            if (++i == bytes.size() / 2 || !QChar::isLowSurrogate(unitAt(data, i, littleEndian)))
                return false;
        }
        lineBreak = lineBreak || unit == u'\n' || unit == u'\r';
    }
    return lineBreak;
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

// Calls take(start, length) for each line of a sequence of units in which CR and LF are units of
// their own: bytes of 1251 or UTF-8, or code units of UTF-16.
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

char16_t byteAt(QByteArrayView bytes, qsizetype i) { return char16_t(static_cast<unsigned char>(bytes[i])); }

// Room left in a freshly read list for the entries a session adds, so that the first add does
// not move the whole buffer; pages never written take no memory.
constexpr qsizetype roomForEdits = 64 << 10;

// Packs the lines of a sequence of units into a buffer of `capacity` bytes, each line written by
// write(out, start, length), which returns where its bytes end.
template <typename Unit, typename Write>
common::PackedLines packLines(qsizetype size, Unit unitAt, qsizetype capacity, Write write)
{
    QByteArray text(capacity + roomForEdits, Qt::Uninitialized);
    auto *const begin = reinterpret_cast<uchar *>(text.data());
    uchar *out = begin;
    QList<quint32> ends;
    forEachLine(size, unitAt, [&](qsizetype start, qsizetype length) {
        out = write(out, start, length);
        ends.append(quint32(out - begin));
    });
    text.truncate(out - begin);
    return {std::move(text), std::move(ends)};
}

common::PackedLines cp1251Lines(QByteArrayView bytes)
{
    return packLines(
        bytes.size(), [bytes](qsizetype i) { return byteAt(bytes, i); }, packedCp1251Size(bytes) + 3,
        [bytes](uchar *out, qsizetype start, qsizetype length) {
            return packCp1251(out, bytes.sliced(start, length));
        });
}

// UTF-8 with every character kept, a U+FEFF at the start of a line included. Well-formed bytes
// are the packed form as they are; others are decoded, malformed sequences replaced.
common::PackedLines utf8Lines(QByteArrayView bytes, bool valid)
{
    const auto unit = [bytes](qsizetype i) { return byteAt(bytes, i); };
    if (valid) {
        return packLines(
            bytes.size(), unit, bytes.size(), [bytes](uchar *out, qsizetype start, qsizetype length) {
                return std::copy_n(reinterpret_cast<const uchar *>(bytes.data()) + start, length, out);
            });
    }
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    common::PackedLines lines;
    forEachLine(bytes.size(), unit, [&](qsizetype start, qsizetype length) {
        lines.append(QString(decoder(bytes.sliced(start, length))));
    });
    return lines;
}

common::PackedLines utf16Lines(QByteArrayView bytes, bool littleEndian)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    const auto unit = [data, littleEndian](qsizetype i) { return unitAt(data, i, littleEndian); };
    // A unit takes at most three bytes, a pair of them four.
    return packLines(
        bytes.size() / 2, unit, bytes.size() / 2 * 3, [&](uchar *out, qsizetype start, qsizetype length) {
            for (qsizetype i = start; i < start + length; ++i) {
                char32_t c = unit(i);
                if (QChar::isHighSurrogate(c) && i + 1 < start + length && QChar::isLowSurrogate(unit(i + 1)))
                    c = QChar::surrogateToUcs4(char16_t(c), unit(++i));
                common::putCodePoint(out, c);
            }
            return out;
        });
}

void putUtf16(uchar *&out, char16_t unit, bool littleEndian)
{
    if (littleEndian)
        qToLittleEndian<char16_t>(unit, out);
    else
        qToBigEndian<char16_t>(unit, out);
    out += 2;
}

uchar *putUtf16(uchar *out, QByteArrayView packed, bool littleEndian)
{
    const auto *p = reinterpret_cast<const uchar *>(packed.data());
    const uchar *const end = p + packed.size();
    while (p < end) {
        const char32_t c = common::nextCodePoint(p);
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

// Nothing when a character has no byte in the code page.
uchar *putCp1251(uchar *out, QByteArrayView packed)
{
    out = unpackCp1251(out, packed);
    if (!out)
        return nullptr;
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

// Whether packed UTF-8 is well-formed UTF-8 as it is: it holds no lone surrogate.
bool isPlainUtf8(QByteArrayView packed)
{
    for (qsizetype i = packed.indexOf('\xED'); i >= 0; i = packed.indexOf('\xED', i + 1))
        if (i + 1 < packed.size() && static_cast<unsigned char>(packed[i + 1]) >= 0xA0)
            return false;
    return true;
}

uchar *putUtf8(uchar *out, const common::PackedLines &lines, qsizetype i)
{
    const QByteArrayView line = lines.bytesAt(i);
    if (isPlainUtf8(line)) {
        out = std::copy_n(reinterpret_cast<const uchar *>(line.data()), line.size(), out);
    } else { // as QString writes a lone surrogate
        const QByteArray plain = lines.at(i).toUtf8();
        out = std::copy_n(reinterpret_cast<const uchar *>(plain.data()), plain.size(), out);
    }
    *out++ = '\r';
    *out++ = '\n';
    return out;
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

std::optional<QByteArray> encodeLines(const common::PackedLines &lines, Encoding encoding)
{
    // At most as many bytes as the packed form, with CR LF; in UTF-16 twice that (a lone
    // surrogate written as UTF-8 by QString takes no more than its packed three bytes).
    const qsizetype packed = lines.byteCount() + 2 * lines.size();
    const QByteArrayView mark = byteOrderMark(encoding);
    QByteArray out(mark.size() + (isUtf16Encoding(encoding) ? 2 * packed : packed), Qt::Uninitialized);
    auto *const begin = reinterpret_cast<uchar *>(out.data());
    uchar *p = std::copy_n(reinterpret_cast<const uchar *>(mark.data()), mark.size(), begin);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        switch (encoding) {
        case Encoding::Cp1251:
            p = putCp1251(p, lines.bytesAt(i));
            if (!p)
                return std::nullopt;
            break;
        case Encoding::Utf8:
        case Encoding::Utf8WithBom:
            p = putUtf8(p, lines, i);
            break;
        case Encoding::Utf16LE:
        case Encoding::Utf16BE:
        case Encoding::Utf16LEBare:
        case Encoding::Utf16BEBare:
            p = putUtf16(p, lines.bytesAt(i), isLittleEndian(encoding));
            break;
        }
    }
    out.truncate(p - begin);
    return out;
}

} // namespace

Encoding detectEncoding(QByteArrayView bytes)
{
    if (bytes.startsWith(utf8Bom))
        return Encoding::Utf8WithBom;
    if (isUtf16(bytes, utf16LeBom))
        return Encoding::Utf16LE;
    if (isUtf16(bytes, utf16BeBom))
        return Encoding::Utf16BE;
    if (const std::optional<Encoding> bare = bareUtf16(bytes))
        return *bare;
    bool ascii = true;
    if (!isUtf8(bytes, &ascii) || ascii)
        return Encoding::Cp1251;
    return Encoding::Utf8;
}

QStringList splitLines(QStringView text)
{
    QStringList lines;
    forEachLine(
        text.size(), [text](qsizetype i) { return text[i].unicode(); },
        [&](qsizetype start, qsizetype length) { lines.append(text.sliced(start, length).toString()); });
    return lines;
}

qsizetype lineCount(QByteArrayView bytes, Encoding encoding)
{
    qsizetype lines = 0;
    const auto count = [&lines](qsizetype, qsizetype) { ++lines; };
    if (!isUtf16Encoding(encoding)) {
        // A byte-order mark of UTF-8 holds no line break, so the bytes count as they are.
        forEachLine(
            bytes.size(), [bytes](qsizetype i) { return char16_t(static_cast<unsigned char>(bytes[i])); },
            count);
        return lines;
    }
    const bool marked = encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE;
    const auto *data = reinterpret_cast<const uchar *>(bytes.data()) + (marked ? 2 : 0);
    const bool littleEndian = isLittleEndian(encoding);
    forEachLine((bytes.size() - (marked ? 2 : 0)) / 2,
                [data, littleEndian](qsizetype i) { return unitAt(data, i, littleEndian); }, count);
    return lines;
}

DecodedFile decodeFile(QByteArrayView bytes) { return decodeFile(bytes, detectEncoding(bytes)); }

DecodedFile decodeFile(QByteArrayView bytes, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8WithBom: {
        const QByteArrayView text = bytes.sliced(utf8Bom.size());
        return {utf8Lines(text, isUtf8(text)), encoding};
    }
    case Encoding::Utf8:
        return {utf8Lines(bytes, true), encoding};
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        return {utf16Lines(bytes.sliced(2), isLittleEndian(encoding)), encoding};
    case Encoding::Utf16LEBare:
    case Encoding::Utf16BEBare:
        return {utf16Lines(bytes, isLittleEndian(encoding)), encoding};
    case Encoding::Cp1251:
        break;
    }
    return {cp1251Lines(bytes), Encoding::Cp1251};
}

EncodedFile encodeFile(const common::PackedLines &lines, Encoding preferred)
{
    if (preferred != Encoding::Utf8WithBom) {
        if (std::optional<QByteArray> bytes = encodeLines(lines, preferred)) {
            // UTF-8 made from text is well-formed, so it reads back as UTF-8, or as 1251 when it is
            // plain ASCII, which is the same text; unless it starts with a byte-order mark.
            const bool same = preferred == Encoding::Utf8 ? !bytes->startsWith(utf8Bom)
                                                          : detectEncoding(*bytes) == preferred;
            if (same || (bytes->isEmpty() && isUtf16Encoding(preferred)))
                return {std::move(*bytes), preferred};
        }
    }
    if (preferred == Encoding::Utf16LEBare || preferred == Encoding::Utf16BEBare) {
        const Encoding marked = isLittleEndian(preferred) ? Encoding::Utf16LE : Encoding::Utf16BE;
        return {*encodeLines(lines, marked), marked};
    }
    return {*encodeLines(lines, Encoding::Utf8WithBom), Encoding::Utf8WithBom};
}

} // namespace phonebook

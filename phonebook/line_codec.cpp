#include "line_codec.h"

#include "cp1251.h"

#include <QStringDecoder>
#include <QtEndian>

#include <cstring>
#include <optional>

namespace phonebook {
namespace {

constexpr QByteArrayView utf8Bom("\xEF\xBB\xBF", 3);
constexpr QByteArrayView utf16LeBom("\xFF\xFE", 2);
constexpr QByteArrayView utf16BeBom("\xFE\xFF", 2);

bool isAscii(QByteArrayView bytes)
{
    for (const char byte : bytes)
        if (static_cast<unsigned char>(byte) >= 0x80)
            return false;
    return true;
}

// Whether the bytes are well-formed UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF. Allocates nothing, and stops at the first fault, which in a
// file of code page 1251 is the first Cyrillic letter.
bool isUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    while (p < end) {
        const uchar lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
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
    if (bytes.isEmpty() || bytes.size() % 2 != 0)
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

QStringList cp1251Lines(QByteArrayView bytes)
{
    QStringList lines;
    forEachLine(
        bytes.size(), [bytes](qsizetype i) { return char16_t(static_cast<unsigned char>(bytes[i])); },
        [&](qsizetype start, qsizetype length) { lines.append(decodeCp1251(bytes.sliced(start, length))); });
    return lines;
}

// UTF-8 with every character kept, a U+FEFF at the start of a line included; *valid turns false
// at the first malformed sequence.
QStringList utf8Lines(QByteArrayView bytes, bool *valid)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QStringList lines;
    forEachLine(
        bytes.size(), [bytes](qsizetype i) { return char16_t(static_cast<unsigned char>(bytes[i])); },
        [&](qsizetype start, qsizetype length) { lines.append(decoder(bytes.sliced(start, length))); });
    *valid = !decoder.hasError();
    return lines;
}

QStringList utf16Lines(QByteArrayView bytes, bool littleEndian)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    const auto unit = [data, littleEndian](qsizetype i) { return unitAt(data, i, littleEndian); };
    QStringList lines;
    forEachLine(bytes.size() / 2, unit, [&](qsizetype start, qsizetype length) {
        QString line(length, Qt::Uninitialized);
        QChar *out = line.data();
        for (qsizetype i = 0; i < length; ++i)
            out[i] = QChar(unit(start + i));
        lines.append(std::move(line));
    });
    return lines;
}

void appendUtf16(QByteArray &out, QStringView text, bool littleEndian)
{
    const qsizetype at = out.size();
    out.resize(at + 2 * text.size());
    auto *data = reinterpret_cast<uchar *>(out.data() + at);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (littleEndian)
            qToLittleEndian<char16_t>(text[i].unicode(), data + 2 * i);
        else
            qToBigEndian<char16_t>(text[i].unicode(), data + 2 * i);
    }
}

std::optional<QByteArray> encodeLines(const QStringList &lines, Encoding encoding)
{
    qsizetype characters = 0;
    for (const QString &line : lines)
        characters += line.size() + 2;
    QByteArray out;
    const bool utf16 = isUtf16Encoding(encoding);
    out.reserve(utf16 ? 2 * characters + 2 : characters + 3);
    switch (encoding) {
    case Encoding::Utf8WithBom:
        out.append(utf8Bom);
        break;
    case Encoding::Utf16LE:
        out.append(utf16LeBom);
        break;
    case Encoding::Utf16BE:
        out.append(utf16BeBom);
        break;
    case Encoding::Cp1251:
    case Encoding::Utf8:
    case Encoding::Utf16LEBare:
    case Encoding::Utf16BEBare:
        break;
    }
    for (const QString &line : lines) {
        switch (encoding) {
        case Encoding::Cp1251:
            if (!appendCp1251(out, line))
                return std::nullopt;
            out.append("\r\n");
            break;
        case Encoding::Utf8:
        case Encoding::Utf8WithBom:
            out.append(line.toUtf8()).append("\r\n");
            break;
        case Encoding::Utf16LE:
        case Encoding::Utf16BE:
        case Encoding::Utf16LEBare:
        case Encoding::Utf16BEBare:
            appendUtf16(out, line, isLittleEndian(encoding));
            appendUtf16(out, u"\r\n", isLittleEndian(encoding));
            break;
        }
    }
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
    if (isAscii(bytes) || !isUtf8(bytes))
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

qsizetype lineCount(QByteArrayView bytes)
{
    qsizetype lines = 0;
    const auto count = [&lines](qsizetype, qsizetype) { ++lines; };
    const Encoding encoding = detectEncoding(bytes);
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

DecodedFile decodeFile(QByteArrayView bytes)
{
    if (bytes.startsWith(utf8Bom)) {
        bool valid = true;
        return {utf8Lines(bytes.sliced(utf8Bom.size()), &valid), Encoding::Utf8WithBom};
    }
    if (isUtf16(bytes, utf16LeBom))
        return {utf16Lines(bytes.sliced(2), true), Encoding::Utf16LE};
    if (isUtf16(bytes, utf16BeBom))
        return {utf16Lines(bytes.sliced(2), false), Encoding::Utf16BE};
    if (const std::optional<Encoding> bare = bareUtf16(bytes))
        return {utf16Lines(bytes, isLittleEndian(*bare)), *bare};
    if (!isAscii(bytes) && isUtf8(bytes)) {
        bool valid = true;
        QStringList lines = utf8Lines(bytes, &valid);
        if (valid)
            return {std::move(lines), Encoding::Utf8};
    }
    return {cp1251Lines(bytes), Encoding::Cp1251};
}

EncodedFile encodeFile(const QStringList &lines, Encoding preferred)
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

#include "line_codec.h"

#include "cp1251.h"
#include "encodings.h"
#include "line_breaks.h"
#include "utf8.h"

#include <cstring>
#include <limits>
#include <optional>

namespace phonebook {
namespace {

using Charset = common::PackedLines::Charset;

// How many lines decodeFile() finds in bytes of an encoding, counted without decoding them.
qsizetype lineCount(QByteArrayView bytes, Encoding encoding)
{
    qsizetype lines = 0;
    const auto count = [&lines](qsizetype, qsizetype) { ++lines; };
    if (!isUtf16Encoding(encoding)) {
        common::forEachByteLine(bytes.sliced(encoding == Encoding::Utf8WithBom ? utf8Bom.size() : 0), count);
        return lines;
    }
    const bool marked = encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE;
    const auto *data = reinterpret_cast<const uchar *>(bytes.data()) + (marked ? 2 : 0);
    const bool littleEndian = isLittleEndian(encoding);
    common::forEachUnitLine((bytes.size() - (marked ? 2 : 0)) / 2,
                            [data, littleEndian](qsizetype i) { return unitAt(data, i, littleEndian); },
                            count);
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
    common::forEachByteLine(text, [&](qsizetype start, qsizetype length) {
        std::memmove(out, text.data() + start, length);
        out += length;
        *end++ = quint32(out - begin);
    });
    bytes.truncate(out - begin);
    return {std::move(bytes), std::move(ends), charset};
}

// The `count` lines of well-formed UTF-8 from `from` on: in code page 1251 when it has a byte for
// each of their characters, as it has for a Russian book's, so that they take as little memory as
// the same book in 1251 and are written back as fast; turned into it in their own buffer, whose
// end is then given back. Otherwise they are packed as they are.
common::PackedLines utf8Lines(QByteArray bytes, qsizetype from, qsizetype count)
{
    const qsizetype size = common::utf8ToCp1251InPlace(bytes.data() + from, bytes.size() - from);
    if (size < 0)
        return compactLines(std::move(bytes), from, count, Charset::Utf8);
    bytes.truncate(from + size);
    bytes.squeeze();
    return compactLines(std::move(bytes), from, count, Charset::Cp1251);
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
    common::forEachUnitLine(bytes.size() / 2, unit, [&](qsizetype start, qsizetype length) {
        for (qsizetype i = start; i < start + length; ++i)
            common::putCodePoint(out, common::codePointAt(unit, i, start + length));
        ends.append(quint32(out - begin));
    });
    text.truncate(out - begin);
    return {std::move(text), std::move(ends), Charset::Utf8};
}

} // namespace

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
        return DecodedFile{utf8Lines(std::move(bytes), utf8Bom.size(), count), encoding};
    case Encoding::Utf8:
        return DecodedFile{utf8Lines(std::move(bytes), 0, count), encoding};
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

} // namespace phonebook

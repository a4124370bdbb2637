#include "line_codec.h"

#include "cp1251.h"
#include "encodings.h"
#include "line_breaks.h"
#include "side_by_side.h"
#include "utf8.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

namespace phonebook {
namespace {

using Charset = common::PackedLines::Charset;

// How many lines decodeFile() finds in bytes of an encoding of single bytes or UTF-8, and in
// UTF-16 of either byte order, counted without decoding them.
qsizetype byteLineCount(QByteArrayView bytes)
{
    qsizetype lines = 0;
    common::forEachByteLine(bytes, [&lines](qsizetype, qsizetype) { ++lines; });
    return lines;
}

qsizetype unitLineCount(QByteArrayView bytes, bool littleEndian)
{
    qsizetype lines = 0;
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    common::forEachUnitLine(
        bytes.size() / 2, [data, littleEndian](qsizetype i) { return unitAt(data, i, littleEndian); },
        [&lines](qsizetype, qsizetype) { ++lines; });
    return lines;
}

// Room for the ends of the lines a session adds, so that the first add does not move them all.
constexpr qsizetype roomForAddedLines = 4096;

// A part of a file's bytes, from `from` up to `to`.
struct Span {
    qsizetype from = 0;
    qsizetype to = 0;

    qsizetype size() const { return to - from; }
};

// The spans the bytes from `from` on are worked in side by side: each ends after a line feed
// where it can, so that it holds whole lines, and with them whole characters.
QList<Span> lineSpans(QByteArrayView bytes, qsizetype from)
{
    const int pieces = piecesFor(bytes.size() - from);
    QList<Span> spans;
    qsizetype start = from;
    for (int piece = 1; piece < pieces; ++piece) {
        const qsizetype feed =
            bytes.indexOf('\n', std::max(start, from + (bytes.size() - from) * piece / pieces));
        if (feed < 0)
            break;
        spans.append({start, feed + 1});
        start = feed + 1;
    }
    spans.append({start, bytes.size()});
    return spans;
}

// The `count` lines in the spans of bytes of 1251 or of well-formed UTF-8, which are their own
// packed form: each is moved down over the line breaks and gaps before it, in the same buffer,
// so that reading a file takes no second one. The bytes the line breaks took are left as room
// for added entries; the gaps between the spans, which a conversion freed, are given back.
common::PackedLines compactLines(QByteArray bytes, const QList<Span> &spans, qsizetype count, Charset charset)
{
    char *const begin = bytes.data();
    QList<quint32> ends;
    ends.reserve(count + roomForAddedLines);
    ends.resize(count);
    quint32 *end = ends.data();
    char *out = begin;
    qsizetype kept = spans.constFirst().from;
    for (const Span &span : spans) {
        const QByteArrayView text = QByteArrayView(bytes).sliced(span.from, span.size());
        common::forEachByteLine(text, [&](qsizetype start, qsizetype length) {
            std::memmove(out, text.data() + start, length);
            out += length;
            *end++ = quint32(out - begin);
        });
        kept += span.size();
    }
    if (kept < bytes.size()) {
        bytes.truncate(kept);
        bytes.squeeze();
    }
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
    common::forEachUnitLine(bytes.size() / 2, unit, [&](qsizetype start, qsizetype length) {
        for (qsizetype i = start; i < start + length; ++i)
            common::putCodePoint(out, common::codePointAt(unit, i, start + length));
        ends.append(quint32(out - begin));
    });
    text.truncate(out - begin);
    return {std::move(text), std::move(ends), Charset::Utf8};
}

// The lines in the spans as compactLines() packs them, `count` of them, or nothing when there are
// more than `lineLimit`.
std::optional<DecodedFile> packedLines(QByteArray bytes, const QList<Span> &spans, qsizetype count,
                                       qsizetype lineLimit, Charset charset, Encoding encoding)
{
    if (count > lineLimit)
        return std::nullopt;
    return DecodedFile{compactLines(std::move(bytes), spans, count, charset), encoding};
}

// The lines of bytes that are no UTF-16. Those of UTF-8 whose every character has a byte in code
// page 1251, as a Russian book's has, are turned into it in their own buffer, span by span side
// by side, which both tells that they are UTF-8 and packs them in as little memory as the same
// book in 1251, written back as fast. Any other bytes are left as they were (spans already
// turned are turned back), told by utf8OrCp1251() and packed as they are.
std::optional<DecodedFile> byteLines(QByteArray bytes, qsizetype lineLimit)
{
    const qsizetype marked = bytes.startsWith(utf8Bom) ? utf8Bom.size() : 0;
    QList<Span> spans = lineSpans(bytes, marked);
    std::vector<qsizetype> sizes(spans.size());
    std::vector<qsizetype> counts(spans.size());
    char *const data = bytes.data();
    sideBySide(int(spans.size()), [&](int i) {
        sizes[i] = common::utf8ToCp1251InPlace(data + spans[i].from, spans[i].size());
        if (sizes[i] >= 0)
            counts[i] = byteLineCount(QByteArrayView(data + spans[i].from, sizes[i]));
    });
    if (std::all_of(sizes.cbegin(), sizes.cend(), [](qsizetype size) { return size >= 0; })) {
        bool ascii = true;
        for (qsizetype i = 0; i < spans.size(); ++i) {
            ascii = ascii && sizes[i] == spans[i].size();
            spans[i].to = spans[i].from + sizes[i];
        }
        // Only ASCII keeps its size, and without a mark it is read as 1251.
        const Encoding encoding = marked > 0 ? Encoding::Utf8WithBom
                                  : ascii    ? Encoding::Cp1251
                                             : Encoding::Utf8;
        const qsizetype count = std::accumulate(counts.cbegin(), counts.cend(), qsizetype(0));
        return packedLines(std::move(bytes), spans, count, lineLimit, Charset::Cp1251, encoding);
    }
    for (qsizetype i = 0; i < spans.size(); ++i)
        if (sizes[i] >= 0)
            common::cp1251BackToUtf8InPlace(data + spans[i].from, sizes[i], spans[i].size());
    const Encoding encoding = utf8OrCp1251(bytes);
    const QList<Span> text = {{byteOrderMark(encoding).size(), bytes.size()}};
    const qsizetype count = byteLineCount(QByteArrayView(bytes).sliced(text[0].from));
    return packedLines(std::move(bytes), text, count, lineLimit,
                       encoding == Encoding::Cp1251 ? Charset::Cp1251 : Charset::Utf8, encoding);
}

} // namespace

DecodedFile decodeFile(QByteArray bytes)
{
    return *decodeFile(std::move(bytes), std::numeric_limits<qsizetype>::max());
}

std::optional<DecodedFile> decodeFile(QByteArray bytes, qsizetype lineLimit)
{
    const std::optional<Encoding> utf16 = utf16Encoding(bytes);
    if (!utf16)
        return byteLines(std::move(bytes), lineLimit);
    const QByteArrayView units = QByteArrayView(bytes).sliced(byteOrderMark(*utf16).size());
    const bool littleEndian = isLittleEndian(*utf16);
    const qsizetype count = unitLineCount(units, littleEndian);
    if (count > lineLimit)
        return std::nullopt;
    return DecodedFile{utf16Lines(units, count, littleEndian), *utf16};
}

} // namespace phonebook

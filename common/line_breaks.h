#pragma once

#include <QByteArrayView>

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Where the lines of a text end, one rule for bytes and for UTF-16 units alike: a line ends with
// CR LF, LF or a lone CR; a last line without a terminator is a line, and a terminator at the very
// end adds no empty line after it.
namespace common {

// Calls take(start, length) for each line of a text of `size` characters, given
// forEachBreak(found), which calls found(i) for the position i of each CR and LF in order, and
// isCrLf(i), whether the LF at i follows a CR.
template <typename ForEachBreak, typename IsCrLf, typename Take>
void forEachLine(qsizetype size, ForEachBreak forEachBreak, IsCrLf isCrLf, Take take)
{
    qsizetype start = 0;
    forEachBreak([&](qsizetype i) {
        // The LF of a CR LF ends no line: the CR ended it. Asked only of the break found last.
        if (i != start || i == 0 || !isCrLf(i))
            take(start, i - start);
        start = i + 1;
    });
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

// The lines of bytes of an ASCII-compatible encoding (code page 1251, UTF-8). The bytes before
// the line break found last may change meanwhile.
template <typename Take> void forEachByteLine(QByteArrayView bytes, Take take)
{
    forEachLine(
        bytes.size(), [bytes](auto found) { forEachLineBreakByte(bytes, found); },
        [bytes](qsizetype i) { return bytes[i] == '\n' && bytes[i - 1] == '\r'; }, take);
}

// The lines of a sequence of UTF-16 code units, unitAt(i) the unit at i.
template <typename UnitAt, typename Take> void forEachUnitLine(qsizetype size, UnitAt unitAt, Take take)
{
    const auto forEachBreak = [size, unitAt](auto found) {
        for (qsizetype i = 0; i < size; ++i)
            if (const char16_t c = unitAt(i); c == u'\n' || c == u'\r')
                found(i);
    };
    forEachLine(
        size, forEachBreak, [unitAt](qsizetype i) { return unitAt(i) == u'\n' && unitAt(i - 1) == u'\r'; },
        take);
}

} // namespace common

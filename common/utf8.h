#pragma once

#include <QByteArrayView>
#include <QChar>

#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// UTF-8 and UTF-16 code points, one place for each rule: how a code point is written and read in
// UTF-8, what well-formed UTF-8 is, how a pair of UTF-16 surrogates makes one code point and how
// a code point makes its UTF-16 units.
namespace common {

// Writes a code point in the packed UTF-8 at `p`, moving `p` past it.
inline void putCodePoint(uchar *&p, char32_t c)
{
    if (c < 0x80) {
        *p++ = uchar(c);
    } else if (c < 0x800) {
        *p++ = uchar(0xC0 | (c >> 6));
        *p++ = uchar(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *p++ = uchar(0xE0 | (c >> 12));
        *p++ = uchar(0x80 | ((c >> 6) & 0x3F));
        *p++ = uchar(0x80 | (c & 0x3F));
    } else {
        *p++ = uchar(0xF0 | (c >> 18));
        *p++ = uchar(0x80 | ((c >> 12) & 0x3F));
        *p++ = uchar(0x80 | ((c >> 6) & 0x3F));
        *p++ = uchar(0x80 | (c & 0x3F));
    }
}

// The code point that starts at `p` in packed UTF-8, moving `p` past it.
inline char32_t nextCodePoint(const uchar *&p)
{
    const uchar lead = *p++;
    if (lead < 0x80)
        return lead;
    if (lead < 0xE0) {
        const char32_t c = (char32_t(lead & 0x1F) << 6) | (p[0] & 0x3F);
        p += 1;
        return c;
    }
    if (lead < 0xF0) {
        const char32_t c = (char32_t(lead & 0x0F) << 12) | (char32_t(p[0] & 0x3F) << 6) | (p[1] & 0x3F);
        p += 2;
        return c;
    }
    const char32_t c = (char32_t(lead & 0x07) << 18) | (char32_t(p[0] & 0x3F) << 12)
                       | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    p += 3;
    return c;
}

// The 16 bytes at `p` when they are ASCII and whole sequences of two bytes, as nearly all of a
// Cyrillic or Latin text is, the first byte continuing a sequence exactly when `pending` (the
// bytes before ended with a lead byte): one bit a byte for the bytes above 0x7F and for the lead
// bytes among them, which may end the run. Nothing when any other byte is there (a longer
// sequence, or a fault), or without SSE2 (every x86-64 processor has it), which tells all sixteen
// at once.
struct ShortRun {
    unsigned high;
    unsigned lead;
};
inline std::optional<ShortRun> shortRun(const uchar *p, unsigned pending)
{
#if defined(__SSE2__)
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    // Signed comparisons, the bytes above 0x7F negative: each mask is taken with `high`.
    const auto above = [chunk](uchar byte) {
        return unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(chunk, _mm_set1_epi8(char(byte)))));
    };
    const auto high = unsigned(_mm_movemask_epi8(chunk));
    const unsigned lead = high & above(0xC1) & ~above(0xDF);
    const unsigned continuation = high & ~above(0xBF);
    const unsigned other = high & above(0xBF) & ~lead;
    if (other != 0 || continuation != (((lead << 1) | pending) & 0xFFFF))
        return std::nullopt;
    return ShortRun{high, lead};
#else
    Q_UNUSED(p);
    Q_UNUSED(pending);
    return std::nullopt;
#endif
}

// The length of the well-formed UTF-8 sequence of a character above U+007F that starts at `p`,
// before `end`: no stray continuation byte, no overlong form, no surrogate, nothing above
// U+10FFFF; 0 when it is none.
inline int utf8SequenceLength(const uchar *p, const uchar *end)
{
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
        return 0;
    }
    if (end - p < length || p[1] < low || p[1] > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return length;
}

// Whether the bytes are well-formed UTF-8, as utf8SequenceLength() tells each character.
// Allocates nothing, and stops at the first fault; *ascii turns false at the first byte above
// 0x7F.
bool isUtf8(QByteArrayView bytes, bool *ascii = nullptr);

// The code point of UTF-16 units that starts at unit `i`, moving `i` onto its last unit: a high
// surrogate followed by a low one before `end` is one code point, any other unit its own.
template <typename UnitAt> char32_t codePointAt(UnitAt unit, qsizetype &i, qsizetype end)
{
    const char32_t c = unit(i);
    if (QChar::isHighSurrogate(c) && i + 1 < end && QChar::isLowSurrogate(unit(i + 1)))
        return QChar::surrogateToUcs4(char16_t(c), unit(++i));
    return c;
}

// Calls put(unit) for each UTF-16 unit of a code point: itself, or above U+FFFF a pair of
// surrogates.
template <typename Put> void forEachUtf16Unit(char32_t c, Put put)
{
    if (c < 0x10000) {
        put(char16_t(c));
        return;
    }
    put(QChar::highSurrogate(c));
    put(QChar::lowSurrogate(c));
}

} // namespace common

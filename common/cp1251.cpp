#include "cp1251.h"

#include "utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define COMMON_CP1251_SHUFFLES 1
#endif

namespace common {
namespace {

// The characters of bytes 0x80 to 0xFF in code page 1251; 0x00 to 0x7F are ASCII.
constexpr std::array<char16_t, 128> cp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, // F8
};

// The byte of each character below U+2200 in code page 1251; 0 where it has none (the
// character U+0000 itself is ASCII and never looked up here).
const std::array<unsigned char, 0x2200> &cp1251Bytes()
{
    static const auto table = [] {
        std::array<unsigned char, 0x2200> bytes{};
        for (int i = 0; i < 128; ++i)
            bytes[cp1251High[i]] = static_cast<unsigned char>(0x80 + i);
        return bytes;
    }();
    return table;
}

// Every byte in UTF-8, padded to four bytes, and the length of each.
struct Utf8Bytes {
    std::array<std::array<uchar, 4>, 256> bytes{};
    std::array<uchar, 256> length{};
};

const Utf8Bytes &utf8Bytes()
{
    static const Utf8Bytes table = [] {
        Utf8Bytes utf8;
        for (int i = 0; i < 256; ++i) {
            uchar *end = utf8.bytes[i].data();
            putCodePoint(end, cp1251Char(uchar(i)));
            utf8.length[i] = uchar(end - utf8.bytes[i].data());
        }
        return utf8;
    }();
    return table;
}

// The byte of a character above ASCII, or 0 when the code page has none.
unsigned char highByte(const std::array<unsigned char, 0x2200> &bytes, char32_t character)
{
    return character < bytes.size() ? bytes[character] : 0;
}

#if defined(COMMON_CP1251_SHUFFLES)
// The byte shuffle (SSSE3) and bit count (POPCNT) that the runs below need; x86-64 itself
// promises only SSE2, so they are asked of the processor once.
bool hasByteShuffle()
{
    static const bool has = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
    return has;
}

// For each set of eight bits, a shuffle that gathers the bytes whose bits are set to the front.
const std::array<std::array<uchar, 16>, 256> &gatherShuffles()
{
    static const auto table = [] {
        std::array<std::array<uchar, 16>, 256> shuffles{};
        for (unsigned kept = 0; kept < 256; ++kept) {
            shuffles[kept].fill(0x80); // a zero byte
            int to = 0;
            for (int from = 0; from < 8; ++from)
                if (kept & (1U << from))
                    shuffles[kept][to++] = uchar(from);
        }
        return shuffles;
    }();
    return table;
}

// For each set of eight bits, the shuffle of eight pairs (a byte, and its continuation byte)
// that keeps each pair's first byte and the second only where its bit is set.
const std::array<std::array<uchar, 16>, 256> &pairShuffles()
{
    static const auto table = [] {
        std::array<std::array<uchar, 16>, 256> shuffles{};
        for (unsigned paired = 0; paired < 256; ++paired) {
            shuffles[paired].fill(0x80);
            int to = 0;
            for (int from = 0; from < 8; ++from) {
                shuffles[paired][to++] = uchar(2 * from);
                if (paired & (1U << from))
                    shuffles[paired][to++] = uchar(2 * from + 1);
            }
        }
        return shuffles;
    }();
    return table;
}

__attribute__((target("ssse3,popcnt"))) __m128i shuffled(__m128i bytes, const std::array<uchar, 16> &shuffle)
{
    return _mm_shuffle_epi8(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i *>(shuffle.data())));
}

// Which bytes lie from `low` to `high`, 0xFF each.
__m128i inRange(__m128i bytes, uchar low, uchar high)
{
    const __m128i above = _mm_sub_epi8(bytes, _mm_set1_epi8(char(low)));
    return _mm_cmpeq_epi8(_mm_min_epu8(above, _mm_set1_epi8(char(high - low))), above);
}

// Writes the UTF-8 from `p` on at `out` in code page 1251 sixteen bytes at a time, as long as
// they are ASCII and the Russian letters А to я (D0 90 to D1 8F, bytes C0 to FF): each letter's
// byte is its continuation byte moved up, gathered over the continuation bytes by a shuffle.
// Every other byte stops it, so that a byte it accepts is well-formed UTF-8. Leaves `p` where
// a character starts in the sixteen bytes it did not take; `out` may be `p` itself, since it
// never passes it. Each sixteen are at a fixed step from the ones before, so that the processor
// loads them while it judges those; a letter across the step is written by the first sixteen and
// its continuation byte skipped by the next (`pending`).
__attribute__((target("ssse3,popcnt"))) uchar *putLetterRuns(uchar *out, const uchar *&p, const uchar *end)
{
    const auto &gather = gatherShuffles();
    unsigned pending = 0;
    // The load of the bytes after each one needs one byte past the sixteen.
    for (; end - p > 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const auto high = unsigned(_mm_movemask_epi8(bytes));
        if (high == 0) { // then nothing is pending either
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), bytes);
            out += 16;
            continue;
        }
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
        const __m128i d0 = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(0xD0)));
        const __m128i d1 = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(0xD1)));
        const __m128i leads = _mm_or_si128(_mm_and_si128(d0, inRange(next, 0x90, 0xBF)),
                                           _mm_and_si128(d1, inRange(next, 0x80, 0x8F)));
        const auto leadBits = unsigned(_mm_movemask_epi8(leads));
        const unsigned continuations = ((leadBits << 1) | pending) & 0xFFFF;
        if (high != (leadBits | continuations))
            break;
        const __m128i moved =
            _mm_or_si128(_mm_and_si128(d0, _mm_set1_epi8(0x30)), _mm_and_si128(d1, _mm_set1_epi8(0x70)));
        const __m128i letters = _mm_add_epi8(next, moved);
        const __m128i cp1251 = _mm_or_si128(_mm_and_si128(leads, letters), _mm_andnot_si128(leads, bytes));
        const unsigned kept = ~continuations & 0xFFFF;
        // Eight bytes stored at a time, so that none reaches past the sixteen read.
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), shuffled(cp1251, gather[kept & 0xFF]));
        out += std::popcount(kept & 0xFF);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out),
                         shuffled(_mm_srli_si128(cp1251, 8), gather[kept >> 8]));
        out += std::popcount(kept >> 8);
        pending = leadBits >> 15;
    }
    p += pending;
    return out;
}

// Writes bytes of code page 1251 from `p` on at `out` in UTF-8 eight bytes at a time, as long as
// they are ASCII and the letters А to я: each letter a lead byte D0 or D1 and its byte moved
// down, the pairs shuffled in between the ASCII bytes. Leaves `p` at the eight bytes it did not
// take. Writes up to sixteen bytes at a time but only while five more bytes follow, which take
// five or more in UTF-8, so that it writes no further past its end than cp1251ToUtf8() may.
__attribute__((target("ssse3,popcnt"))) uchar *putUtf8LetterRuns(uchar *out, const uchar *&p,
                                                                 const uchar *end)
{
    const auto &pairs = pairShuffles();
    while (end - p >= 8 + 5) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
        const auto high = unsigned(_mm_movemask_epi8(bytes));
        if (high == 0) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out), bytes);
            out += 8;
            p += 8;
            continue;
        }
        const __m128i letters = _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(char(0xC0))), bytes);
        if ((unsigned(_mm_movemask_epi8(letters)) & 0xFF) != high)
            break;
        // р to я (F0 to FF) are D1 80 to D1 8F; А to п (C0 to EF) D0 90 to D0 BF.
        const __m128i upper = _mm_cmpeq_epi8(_mm_max_epu8(bytes, _mm_set1_epi8(char(0xF0))), bytes);
        const __m128i leads = _mm_or_si128(_mm_set1_epi8(char(0xD0)), _mm_and_si128(upper, _mm_set1_epi8(1)));
        const __m128i continuations =
            _mm_sub_epi8(_mm_sub_epi8(bytes, _mm_set1_epi8(0x30)), _mm_and_si128(upper, _mm_set1_epi8(0x40)));
        const __m128i firsts = _mm_or_si128(_mm_and_si128(letters, leads), _mm_andnot_si128(letters, bytes));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                         shuffled(_mm_unpacklo_epi8(firsts, continuations), pairs[high]));
        out += 8 + std::popcount(high);
        p += 8;
    }
    return out;
}
#endif

// Writes the UTF-8 from `p` on at `out` in code page 1251, up to `end` or to the first character
// the code page has no byte for or the first fault of UTF-8, where it leaves `p`; returns where the bytes
// written end. `out` may be `p` itself, since it never passes it. Runs of ASCII and Russian letters go
// sixteen bytes at a time where the processor can; the bytes of any run they stop at one character at a time.
uchar *putCp1251(uchar *out, const uchar *&p, const uchar *end)
{
    const auto &bytes = cp1251Bytes();
    while (p < end) {
        const uchar *runEnd = end;
#if defined(COMMON_CP1251_SHUFFLES)
        if (hasByteShuffle()) {
            out = putLetterRuns(out, p, end);
            runEnd = std::min(end, p + 16);
        }
#endif
        while (p < runEnd) {
            if (*p < 0x80) {
                *out++ = *p++;
                continue;
            }
            const uchar *const at = p;
            const unsigned char byte =
                utf8SequenceLength(p, end) != 0 ? highByte(bytes, nextCodePoint(p)) : 0;
            if (byte == 0) {
                p = at;
                return out;
            }
            *out++ = byte;
        }
    }
    return out;
}

} // namespace

char16_t cp1251Char(uchar byte) { return byte < 0x80 ? char16_t(byte) : cp1251High[byte - 0x80]; }

int cp1251Byte(char32_t character)
{
    if (character < 0x80)
        return int(character);
    const unsigned char byte = highByte(cp1251Bytes(), character);
    return byte != 0 ? byte : -1;
}

qsizetype cp1251Utf8Size(QByteArrayView bytes)
{
    const Utf8Bytes &utf8 = utf8Bytes();
    qsizetype size = 0;
    for (const char byte : bytes)
        size += utf8.length[static_cast<unsigned char>(byte)];
    return size;
}

// Each byte's four padded bytes are stored and the end moved by its length, so that the loop
// has no branch; the buffer needs three bytes of room past the end.
uchar *cp1251ToUtf8(uchar *out, QByteArrayView bytes)
{
    const Utf8Bytes &utf8 = utf8Bytes();
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    while (p < end) {
        const uchar *runEnd = end;
#if defined(COMMON_CP1251_SHUFFLES)
        if (hasByteShuffle()) {
            out = putUtf8LetterRuns(out, p, end);
            runEnd = std::min(end, p + 8);
        }
#endif
        for (; p < runEnd; ++p) {
            std::memcpy(out, utf8.bytes[*p].data(), 4);
            out += utf8.length[*p];
        }
    }
    return out;
}

uchar *utf8ToCp1251(uchar *out, QByteArrayView utf8)
{
    const auto *p = reinterpret_cast<const uchar *>(utf8.data());
    const uchar *const end = p + utf8.size();
    out = putCp1251(out, p, end);
    return p == end ? out : nullptr;
}

qsizetype utf8ToCp1251InPlace(char *text, qsizetype size)
{
    auto *const begin = reinterpret_cast<uchar *>(text);
    const uchar *p = begin;
    const uchar *const end = putCp1251(begin, p, begin + size);
    if (p == begin + size)
        return end - begin;
    cp1251BackToUtf8InPlace(text, end - begin, p - begin);
    return -1;
}

void cp1251BackToUtf8InPlace(char *text, qsizetype converted, qsizetype size)
{
    // ASCII alone keeps its size, and is its own UTF-8.
    if (converted == size)
        return;
    // From the last byte to the first: each character's UTF-8 ends where the next one's begins,
    // and so never reaches a byte still to be read.
    const Utf8Bytes &utf8 = utf8Bytes();
    auto *const begin = reinterpret_cast<uchar *>(text);
    uchar *to = begin + size;
    for (const uchar *from = begin + converted; from > begin;) {
        const uchar byte = *--from;
        to -= utf8.length[byte];
        std::memcpy(to, utf8.bytes[byte].data(), utf8.length[byte]);
    }
}

} // namespace common

#include "cp1251.h"

#include "utf8.h"

#include <array>
#include <cstring>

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

// Writes the UTF-8 from `p` on at `out` in code page 1251, up to `end` or to the first character
// the code page has no byte for, where it leaves `p`; returns where the bytes written end. `out`
// may be `p` itself, since it never passes it.
uchar *putCp1251(uchar *out, const uchar *&p, const uchar *end)
{
    const auto &bytes = cp1251Bytes();
    while (p < end) {
        if (*p < 0x80) {
            *out++ = *p++;
            continue;
        }
        const uchar *const at = p;
        const unsigned char byte = highByte(bytes, nextCodePoint(p));
        if (byte == 0) {
            p = at;
            break;
        }
        *out++ = byte;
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
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        std::memcpy(out, utf8.bytes[value].data(), 4);
        out += utf8.length[value];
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
    uchar *const end = putCp1251(begin, p, begin + size);
    if (p == begin + size)
        return end - begin;
    // Back into UTF-8, from the last byte to the first: each character's UTF-8 ends where the
    // next one's begins, and so never reaches a byte still to be read.
    const Utf8Bytes &utf8 = utf8Bytes();
    auto *to = const_cast<uchar *>(p);
    for (const uchar *from = end; from > begin;) {
        const uchar byte = *--from;
        to -= utf8.length[byte];
        std::memcpy(to, utf8.bytes[byte].data(), utf8.length[byte]);
    }
    return -1;
}

} // namespace common

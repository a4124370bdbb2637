/*
 * Turns one packed line, in code page 1251 or UTF-8, into the bytes of a target encoding, writing
 * straight into the caller's buffer. putLine picks the route from the pair of encodings, and each
 * helper takes the write position and hands back the advanced one. Nothing here checks for room,
 * so the buffer must already be large enough.
 */
#include "line_writing.h"

#include "cp1251.h"
#include "utf8.h"

#include <QtEndian>

#include <algorithm>

namespace common {
namespace {

using Charset = PackedLines::Charset;

uchar *putBytes(uchar *out, QByteArrayView bytes)
{
    return std::copy_n(reinterpret_cast<const uchar *>(bytes.data()), bytes.size(), out);
}

// Packed UTF-8 as it is, but for each lone surrogate, which it keeps in its three bytes
// ED A0..BF xx, a "?".
uchar *putUtf8(uchar *out, QByteArrayView packed)
{
    qsizetype start = 0;
    // ED also begins ordinary characters, whose second byte is below A0; those stay in the pending
    // run that starts at `start`. For 61 ED A0 80 62, the run 61 is copied, "?" written, and the
    // search resumes at index 4, leaving 62 for the final copy.
    for (qsizetype i = packed.indexOf('\xED'); i >= 0; i = packed.indexOf('\xED', i + 1)) {
        if (i + 2 < packed.size() && static_cast<unsigned char>(packed[i + 1]) >= 0xA0) {
            out = putBytes(out, packed.sliced(start, i - start));
            *out++ = '?';
            start = i + 3;
            i += 2;
        }
    }
    return putBytes(out, packed.sliced(start));
}

void putUnit(uchar *&out, char16_t unit, bool littleEndian)
{
    if (littleEndian)
        qToLittleEndian<char16_t>(unit, out);
    else
        qToBigEndian<char16_t>(unit, out);
    out += 2;
}

uchar *putUtf16(uchar *out, QByteArrayView line, Charset from, bool littleEndian)
{
    const auto *p = reinterpret_cast<const uchar *>(line.data());
    const uchar *const end = p + line.size();
    const auto put = [&out, littleEndian](char16_t unit) { putUnit(out, unit, littleEndian); };
    if (from == Charset::Cp1251) {
        while (p < end)
            put(cp1251Char(*p++));
    } else {
        // nextCodePoint moves p on; a code point above U+FFFF calls put twice, once for each
        // surrogate.
        while (p < end)
            forEachUtf16Unit(nextCodePoint(p), put);
    }
    return out;
}

} // namespace

qsizetype mostBytesPerPackedByte(Charset from, TextEncoding to)
{
    switch (to) {
    case TextEncoding::Cp1251:
        return 1;
    case TextEncoding::Utf8:
        return from == Charset::Cp1251 ? 3 : 1;
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
        break;
    }
    return 2;
}

uchar *putLine(uchar *out, QByteArrayView line, Charset from, TextEncoding to)
{
    switch (to) {
    case TextEncoding::Cp1251:
        return from == Charset::Cp1251 ? putBytes(out, line) : utf8ToCp1251(out, line);
    case TextEncoding::Utf8:
        return from == Charset::Cp1251 ? cp1251ToUtf8(out, line) : putUtf8(out, line);
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
        break;
    }
    return putUtf16(out, line, from, to == TextEncoding::Utf16LE);
}

} // namespace common

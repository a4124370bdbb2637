#pragma once

#include "line_codec.h"

#include <QByteArrayView>
#include <QtEndian>

#include <optional>

// What the encodings of a file share, for detecting, decoding and encoding them: the byte-order
// marks and the UTF-16 units.
namespace phonebook {

constexpr QByteArrayView utf8Bom("\xEF\xBB\xBF", 3);
constexpr QByteArrayView utf16LeBom("\xFF\xFE", 2);
constexpr QByteArrayView utf16BeBom("\xFE\xFF", 2);

// Here i counts units, not bytes, and data needs no alignment; the caller keeps 2 * i + 1 inside
// the buffer. Bytes 41 04 give U+0441 little-endian and U+4104 big-endian.
inline char16_t unitAt(const uchar *data, qsizetype i, bool littleEndian)
{
    return littleEndian ? qFromLittleEndian<char16_t>(data + 2 * i) : qFromBigEndian<char16_t>(data + 2 * i);
}

// False also for encodings that are not UTF-16, so false alone does not mean big-endian.
inline bool isLittleEndian(Encoding encoding)
{
    return encoding == Encoding::Utf16LE || encoding == Encoding::Utf16LEBare;
}

inline bool isUtf16Encoding(Encoding encoding)
{
    return encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE || encoding == Encoding::Utf16LEBare
           || encoding == Encoding::Utf16BEBare;
}

inline QByteArrayView byteOrderMark(Encoding encoding)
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
    // An encoding without a mark yields an empty view, whose size is zero.
    return {};
}

// The two steps of detectEncoding(): the UTF-16 encodings, told by their mark or their zero
// bytes, nothing for other bytes; then, for those, UTF-8 with its mark or without, or else code
// page 1251.
std::optional<Encoding> utf16Encoding(QByteArrayView bytes);
Encoding utf8OrCp1251(QByteArrayView bytes);

} // namespace phonebook

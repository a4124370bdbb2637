#pragma once

#include "packed_lines.h"

#include <QByteArrayView>

// How the characters of a packed line are written in the encodings of a text file, one place for
// each rule: code page 1251, UTF-8, and UTF-16 of either byte order. Marks and line ends are the
// file's.
namespace common {

enum class TextEncoding { Cp1251, Utf8, Utf16LE, Utf16BE };

// The most bytes putLine() writes for a byte of a line packed in `from`: three in UTF-8 from code
// page 1251; two in UTF-16 (a code point of UTF-8 takes at least half as many bytes as its
// units); else one (a lone surrogate, three bytes packed, is written in UTF-8 as one).
qsizetype mostBytesPerPackedByte(PackedLines::Charset from, TextEncoding to);

// The bytes putLine() may write past the end it returns.
constexpr qsizetype lineWritingPadding = 3;

// Writes the characters of a line packed in `from` at `out` in `to`; returns where they end, or
// nullptr when code page 1251 has no byte for one of them. A lone UTF-16 surrogate is written in
// UTF-16 as its unit, so that the line comes out as it was put in, and in UTF-8, which has no
// form for it, as "?" (the form Qt before 6.11 writes too).
uchar *putLine(uchar *out, QByteArrayView line, PackedLines::Charset from, TextEncoding to);

} // namespace common

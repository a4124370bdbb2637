#pragma once

#include "packed_lines.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <optional>

// The text of one data file: its encoding and its lines, one entry a line.
namespace phonebook {

// The UTF-16 encodings with a byte-order mark, and the same without one (`Bare`).
enum class Encoding { Cp1251, Utf8, Utf8WithBom, Utf16LE, Utf16BE, Utf16LEBare, Utf16BEBare };

// How a file's bytes are read: the order of docs/phonebook.md#encodings, ending in code page 1251,
// which keeps every byte.
Encoding detectEncoding(QByteArrayView bytes);

struct DecodedFile {
    common::PackedLines lines{};
    Encoding encoding = Encoding::Cp1251;
};
// Lines end with CR LF, LF or a lone CR. A last line without a terminator is a line; a
// terminator at the very end adds no empty line after it. The encoding is the one
// detectEncoding() names, and the lines are decoded straight from the bytes into their packed
// form, so that neither the whole decoded text nor a string per line ever exists; bytes of code
// page 1251 or of well-formed UTF-8 become the packed lines in their own buffer, UTF-8 whose
// every character has a byte in code page 1251 turned into it there.
DecodedFile decodeFile(QByteArray bytes);
// The same, or nothing when the bytes hold more than `lineLimit` lines, which are counted before
// any memory is taken for them.
std::optional<DecodedFile> decodeFile(QByteArray bytes, qsizetype lineLimit);

// The encoding to write the lines in: the preferred one when it stores every character and
// reads back as itself, otherwise UTF-8 with a byte-order mark (docs/phonebook.md#encodings).
Encoding encodingFor(const common::PackedLines &lines, Encoding preferred);

// Writes a piece of a file; returns why it could not, empty when it did.
using ByteSink = std::function<QString(QByteArrayView piece)>;

// Hands every line followed by CR LF, in an encoding encodingFor() chose for them, to write() a
// piece of about a mebibyte at a time, so that the file never exists whole in memory; returns
// the reason of the first piece write() refused, empty when all were written.
QString writeLines(const common::PackedLines &lines, Encoding encoding, const ByteSink &write);

struct EncodedFile {
    QByteArray bytes{};
    Encoding encoding = Encoding::Cp1251;
};
// The whole file the lines are written as, and its encoding.
EncodedFile encodeFile(const common::PackedLines &lines, Encoding preferred);

} // namespace phonebook

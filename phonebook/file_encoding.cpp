#include "line_codec.h"

#include "cp1251.h"
#include "encodings.h"
#include "utf8.h"

#include <algorithm>
#include <optional>

namespace phonebook {
namespace {

using Charset = common::PackedLines::Charset;

void putUtf16(uchar *&out, char16_t unit, bool littleEndian)
{
    if (littleEndian)
        qToLittleEndian<char16_t>(unit, out);
    else
        qToBigEndian<char16_t>(unit, out);
    out += 2;
}

// A line in UTF-16 followed by CR LF.
uchar *putUtf16(uchar *out, QByteArrayView line, Charset charset, bool littleEndian)
{
    const auto *p = reinterpret_cast<const uchar *>(line.data());
    const uchar *const end = p + line.size();
    while (p < end) {
        const char32_t c = charset == Charset::Cp1251 ? common::cp1251Char(*p++) : common::nextCodePoint(p);
        common::forEachUtf16Unit(c,
                                 [&out, littleEndian](char16_t unit) { putUtf16(out, unit, littleEndian); });
    }
    putUtf16(out, u'\r', littleEndian);
    putUtf16(out, u'\n', littleEndian);
    return out;
}

uchar *putBytes(uchar *out, QByteArrayView bytes)
{
    return std::copy_n(reinterpret_cast<const uchar *>(bytes.data()), bytes.size(), out);
}

uchar *putLineBreak(uchar *out)
{
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

// A line in code page 1251 followed by CR LF; nothing when a character has no byte there.
uchar *putCp1251(uchar *out, QByteArrayView line, Charset charset)
{
    out = charset == Charset::Cp1251 ? putBytes(out, line) : common::utf8ToCp1251(out, line);
    return out ? putLineBreak(out) : nullptr;
}

// Whether packed UTF-8 is well-formed UTF-8 as it is: it holds no lone surrogate.
bool isPlainUtf8(QByteArrayView packed)
{
    for (qsizetype i = packed.indexOf('\xED'); i >= 0; i = packed.indexOf('\xED', i + 1))
        if (i + 1 < packed.size() && static_cast<unsigned char>(packed[i + 1]) >= 0xA0)
            return false;
    return true;
}

// A line in UTF-8 followed by CR LF; from code page 1251 it may write three bytes past that.
uchar *putUtf8(uchar *out, const common::PackedLines &lines, qsizetype i)
{
    const QByteArrayView line = lines.bytesAt(i);
    if (lines.charset() == Charset::Cp1251)
        out = common::cp1251ToUtf8(out, line);
    else if (isPlainUtf8(line))
        out = putBytes(out, line);
    else // as QString writes a lone surrogate
        out = putBytes(out, lines.at(i).toUtf8());
    return putLineBreak(out);
}

// The most bytes a line's packed byte takes in an encoding: three in UTF-8 from code page 1251;
// two in UTF-16 (a code point of UTF-8 takes at least half as many bytes as its units); else one
// (a lone surrogate written as UTF-8 by QString takes no more than its packed three bytes).
qsizetype mostBytesPerPackedByte(Encoding encoding, Charset charset)
{
    if (isUtf16Encoding(encoding))
        return 2;
    const bool utf8 = encoding == Encoding::Utf8 || encoding == Encoding::Utf8WithBom;
    return utf8 && charset == Charset::Cp1251 ? 3 : 1;
}

// Writes a line in an encoding followed by CR LF; nothing when a character has no byte in it.
uchar *putLine(uchar *out, const common::PackedLines &lines, qsizetype i, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Cp1251:
        return putCp1251(out, lines.bytesAt(i), lines.charset());
    case Encoding::Utf8:
    case Encoding::Utf8WithBom:
        return putUtf8(out, lines, i);
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
    case Encoding::Utf16LEBare:
    case Encoding::Utf16BEBare:
        break;
    }
    return putUtf16(out, lines.bytesAt(i), lines.charset(), isLittleEndian(encoding));
}

// The lines in code page 1251, or nothing when a character has no byte there.
std::optional<common::PackedLines> inCp1251(const common::PackedLines &lines)
{
    if (lines.charset() == Charset::Cp1251)
        return lines;
    QByteArray text(lines.byteCount(), Qt::Uninitialized); // a character takes one byte or more
    auto *const begin = reinterpret_cast<uchar *>(text.data());
    uchar *out = begin;
    QList<quint32> ends;
    ends.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        out = common::utf8ToCp1251(out, lines.bytesAt(i));
        if (!out)
            return std::nullopt;
        ends.append(quint32(out - begin));
    }
    text.truncate(out - begin);
    return common::PackedLines(std::move(text), std::move(ends), Charset::Cp1251);
}

enum class ReadBack { Same, Other, WholeFileTells };

// Whether lines written in code page 1251 read back as 1251 (`Other` too when a character has no
// byte there). They do unless every line is well-formed UTF-8 and one is not ASCII; lines that
// all are UTF-8 are UTF-8 one after the other, so only text that is needs looking at line by
// line. A NUL, the one zero byte 1251 text can have, could make the file read as UTF-16 without
// a mark, and a first line that starts with the bytes of a byte-order mark may read as marked:
// only the whole file tells.
ReadBack cp1251ReadBack(const common::PackedLines &lines)
{
    const std::optional<common::PackedLines> cp1251 = inCp1251(lines);
    if (!cp1251)
        return ReadBack::Other;
    const QByteArrayView text = cp1251->text();
    const QByteArrayView first = cp1251->isEmpty() ? QByteArrayView() : cp1251->bytesAt(0);
    if (text.contains('\0') || first.startsWith(utf8Bom) || first.startsWith(utf16LeBom)
        || first.startsWith(utf16BeBom))
        return ReadBack::WholeFileTells;
    bool ascii = true;
    bool utf8 = common::isUtf8(text, &ascii) && !ascii;
    for (qsizetype i = 0; utf8 && i < cp1251->size(); ++i)
        utf8 = common::isUtf8(cp1251->bytesAt(i));
    return utf8 ? ReadBack::Other : ReadBack::Same;
}

QByteArray wholeFile(const common::PackedLines &lines, Encoding encoding)
{
    QByteArray bytes;
    writeLines(lines, encoding, [&bytes](QByteArrayView piece) {
        bytes.append(piece);
        return QString();
    });
    return bytes;
}

bool readsBackAs(const common::PackedLines &lines, Encoding encoding)
{
    return detectEncoding(wholeFile(lines, encoding)) == encoding;
}

} // namespace

Encoding encodingFor(const common::PackedLines &lines, Encoding preferred)
{
    switch (preferred) {
    case Encoding::Cp1251:
        switch (cp1251ReadBack(lines)) {
        case ReadBack::Same:
            return preferred;
        case ReadBack::Other:
            return Encoding::Utf8WithBom;
        case ReadBack::WholeFileTells:
            break;
        }
        return readsBackAs(lines, preferred) ? preferred : Encoding::Utf8WithBom;
    case Encoding::Utf8:
        // UTF-8 made from text is well-formed, so it reads back as UTF-8, or as 1251 when it is
        // plain ASCII, which is the same text; unless it starts with a byte-order mark, or a NUL
        // beside its bytes makes it read as UTF-16 without a mark, which only the whole file tells.
        if (!lines.isEmpty() && lines.at(0, 1) == QChar(0xFEFF))
            return Encoding::Utf8WithBom;
        return !lines.text().contains('\0') || readsBackAs(lines, preferred) ? preferred
                                                                             : Encoding::Utf8WithBom;
    case Encoding::Utf8WithBom:
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        return preferred;
    case Encoding::Utf16LEBare:
        return lines.isEmpty() || readsBackAs(lines, preferred) ? preferred : Encoding::Utf16LE;
    case Encoding::Utf16BEBare:
        return lines.isEmpty() || readsBackAs(lines, preferred) ? preferred : Encoding::Utf16BE;
    }
    return preferred;
}

QString writeLines(const common::PackedLines &lines, Encoding encoding, const ByteSink &write)
{
    const qsizetype perByte = mostBytesPerPackedByte(encoding, lines.charset());
    const qsizetype lineBreak = isUtf16Encoding(encoding) ? 4 : 2;
    const qsizetype padding = 3;
    const qsizetype most =
        byteOrderMark(encoding).size() + perByte * lines.byteCount() + lineBreak * lines.size();
    QByteArray piece(std::min(most, qsizetype(1) << 20) + padding, Qt::Uninitialized);
    auto *begin = reinterpret_cast<uchar *>(piece.data());
    uchar *p = putBytes(begin, byteOrderMark(encoding));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype mostForLine = perByte * lines.bytesAt(i).size() + lineBreak + padding;
        if (p - begin + mostForLine > piece.size()) {
            if (QString refused = write(QByteArrayView(begin, p - begin)); !refused.isEmpty())
                return refused;
            if (mostForLine > piece.size())
                piece.resize(mostForLine);
            p = begin = reinterpret_cast<uchar *>(piece.data());
        }
        p = putLine(p, lines, i, encoding);
        if (!p)
            return QStringLiteral("в строке %1 есть знак, которого нет в кодировке файла").arg(i + 1);
    }
    return p == begin ? QString() : write(QByteArrayView(begin, p - begin));
}

EncodedFile encodeFile(const common::PackedLines &lines, Encoding preferred)
{
    const Encoding encoding = encodingFor(lines, preferred);
    return {wholeFile(lines, encoding), encoding};
}

} // namespace phonebook

#include "line_codec.h"

#include "encodings.h"
#include "utf8.h"

#include <cstring>
#include <optional>

namespace phonebook {
namespace {

bool isLineBreakByte(uchar byte) { return byte == '\n' || byte == '\r'; }

// What tells UTF-16 of one byte order from text of another encoding, found in one pass.
struct Utf16Units {
    bool lineBreak = false;       // a unit CR or LF
    bool unassigned = false;      // a unit that holds a CR or LF byte and is no character
    bool nul = false;             // a unit U+0000
    bool brokenSurrogate = false; // a surrogate out of its pair
};

Utf16Units scanUnits(QByteArrayView bytes, bool littleEndian)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype units = bytes.size() / 2;
    Utf16Units found;
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t unit = unitAt(data, i, littleEndian);
        found.nul = found.nul || unit == 0;
        if (QChar::isHighSurrogate(unit) && i + 1 < units
            && QChar::isLowSurrogate(unitAt(data, i + 1, littleEndian))) {
            ++i;
            continue;
        }
        found.brokenSurrogate = found.brokenSurrogate || QChar::isSurrogate(unit);
        if (unit == u'\n' || unit == u'\r')
            found.lineBreak = true;
        else if ((isLineBreakByte(uchar(unit)) || isLineBreakByte(uchar(unit >> 8)))
                 && QChar::category(unit) == QChar::Other_NotAssigned)
            found.unassigned = true;
    }
    return found;
}

// Whether UTF-16 of one byte order reads as text: with a line break among its units, each unit
// that holds a CR or LF byte a character Unicode assigns, as Gurmukhi, Gujarati, Malayalam and
// Sinhala letters and many CJK ones are (a CR LF of text of another encoding with a NUL in it,
// read as one unit, is not); in a file of one line, with no line break among its units, the same,
// and no CR byte followed by an LF byte, which is the line break of a byte encoding.
bool readsAsUtf16Text(QByteArrayView bytes, const Utf16Units &units)
{
    return !units.unassigned && (units.lineBreak || !bytes.contains("\r\n"));
}

// Whether UTF-16 of one byte order, after its mark, is plausible: an even number of bytes, and
// its line breaks whole units of that order or, in a file of one line, its CR and LF bytes those
// of its letters. Text of code page 1251 that begins with "яю" or "юя" has its line breaks as
// single bytes, never beside a zero byte.
bool isMarkedUtf16(QByteArrayView bytes, bool littleEndian)
{
    if (bytes.size() % 2 != 0)
        return false;
    const Utf16Units units = scanUnits(bytes, littleEndian);
    return units.lineBreak || readsAsUtf16Text(bytes, units);
}

// Whether the bytes read as UTF-16 text of one byte order without a mark: no U+0000, every
// surrogate in a pair, and text as readsAsUtf16Text() tells it.
bool isBareUtf16(QByteArrayView bytes, bool littleEndian)
{
    const Utf16Units units = scanUnits(bytes, littleEndian);
    return !units.nul && !units.brokenSurrogate && readsAsUtf16Text(bytes, units);
}

// The byte order of UTF-16 without a mark: the one whose high bytes hold most of the zero
// bytes, as those of ASCII characters do, if the bytes read as text in it.
std::optional<Encoding> bareUtf16(QByteArrayView bytes)
{
    // Without a zero byte both counts below are zero.
    if (bytes.isEmpty() || bytes.size() % 2 != 0 || !std::memchr(bytes.data(), 0, bytes.size()))
        return std::nullopt;
    qsizetype evenZeros = 0;
    qsizetype oddZeros = 0;
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        evenZeros += bytes[i] == 0;
        oddZeros += bytes[i + 1] == 0;
    }
    if (evenZeros == oddZeros)
        return std::nullopt;
    const bool littleEndian = oddZeros > evenZeros;
    if (!isBareUtf16(bytes, littleEndian))
        return std::nullopt;
    return littleEndian ? Encoding::Utf16LEBare : Encoding::Utf16BEBare;
}

} // namespace

std::optional<Encoding> utf16Encoding(QByteArrayView bytes)
{
    // Text of code page 1251 that begins with "яю" or "юя" fits no UTF-16 after the mark.
    if (bytes.startsWith(utf8Bom))
        return std::nullopt;
    if (bytes.startsWith(utf16LeBom) && isMarkedUtf16(bytes.sliced(utf16LeBom.size()), true))
        return Encoding::Utf16LE;
    if (bytes.startsWith(utf16BeBom) && isMarkedUtf16(bytes.sliced(utf16BeBom.size()), false))
        return Encoding::Utf16BE;
    return bareUtf16(bytes);
}

Encoding utf8OrCp1251(QByteArrayView bytes)
{
    // Bytes after the mark that are no UTF-8 are text of code page 1251 that begins with the
    // mark's letters ("п»ї"), or a file whose bytes no encoding but 1251 keeps.
    if (bytes.startsWith(utf8Bom))
        return common::isUtf8(bytes.sliced(utf8Bom.size())) ? Encoding::Utf8WithBom : Encoding::Cp1251;
    bool ascii = true;
    if (!common::isUtf8(bytes, &ascii) || ascii)
        return Encoding::Cp1251;
    return Encoding::Utf8;
}

Encoding detectEncoding(QByteArrayView bytes)
{
    if (const std::optional<Encoding> utf16 = utf16Encoding(bytes))
        return *utf16;
    return utf8OrCp1251(bytes);
}

} // namespace phonebook

#include "line_codec.h"

#include "encodings.h"
#include "utf8.h"

#include <cstring>
#include <optional>

namespace phonebook {
namespace {

bool isLineBreakByte(uchar byte) { return byte == '\n' || byte == '\r'; }

// Whether UTF-16 of one byte order, after its mark, is plausible: its line breaks are whole
// units of that order, or it has no CR or LF byte at all. Text of code page 1251 that begins with
// "яю" or "юя" has its line breaks as single bytes, never beside a zero byte.
bool isMarkedUtf16(QByteArrayView bytes, bool littleEndian)
{
    if (bytes.size() % 2 != 0)
        return false;
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    bool lineBreakByte = false;
    for (qsizetype i = 0; i < bytes.size() / 2; ++i) {
        const char16_t unit = unitAt(data, i, littleEndian);
        if (unit == u'\n' || unit == u'\r')
            return true;
        lineBreakByte = lineBreakByte || isLineBreakByte(data[2 * i]) || isLineBreakByte(data[2 * i + 1]);
    }
    return !lineBreakByte;
}

// Whether the bytes read as UTF-16 text of one byte order without a mark: no U+0000, every
// surrogate in a pair, and a unit holding a CR or LF byte that is no line break a character
// Unicode assigns, as Gurmukhi, Gujarati, Malayalam and Sinhala letters are (a CR LF of text of
// another encoding with a NUL in it, read as one unit, is not). Without a line break among the
// units, a file of one line, a CR or LF byte is only the high byte of a letter of those scripts.
bool isBareUtf16(QByteArrayView bytes, bool littleEndian)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype units = bytes.size() / 2;
    bool lineBreak = false;
    bool lowLineBreakByte = false;
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t unit = unitAt(data, i, littleEndian);
        if (unit == 0 || QChar::isLowSurrogate(unit))
            return false;
        if (QChar::isHighSurrogate(unit)) {
            ++i;
            if (i == units || !QChar::isLowSurrogate(unitAt(data, i, littleEndian)))
                return false;
            continue;
        }
        if (unit == u'\n' || unit == u'\r') {
            lineBreak = true;
            continue;
        }
        const bool low = isLineBreakByte(uchar(unit));
        if ((low || isLineBreakByte(uchar(unit >> 8))) && QChar::category(unit) == QChar::Other_NotAssigned)
            return false;
        lowLineBreakByte = lowLineBreakByte || low;
    }
    return lineBreak || !lowLineBreakByte;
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

Encoding detectEncoding(QByteArrayView bytes)
{
    // Bytes after a mark that do not fit it are text of code page 1251 that begins with the
    // mark's letters ("п»ї", "яю", "юя"), or a file whose bytes no encoding but 1251 keeps.
    if (bytes.startsWith(utf8Bom))
        return common::isUtf8(bytes.sliced(utf8Bom.size())) ? Encoding::Utf8WithBom : Encoding::Cp1251;
    if (bytes.startsWith(utf16LeBom) && isMarkedUtf16(bytes.sliced(utf16LeBom.size()), true))
        return Encoding::Utf16LE;
    if (bytes.startsWith(utf16BeBom) && isMarkedUtf16(bytes.sliced(utf16BeBom.size()), false))
        return Encoding::Utf16BE;
    if (const std::optional<Encoding> bare = bareUtf16(bytes))
        return *bare;
    bool ascii = true;
    if (!common::isUtf8(bytes, &ascii) || ascii)
        return Encoding::Cp1251;
    return Encoding::Utf8;
}

} // namespace phonebook

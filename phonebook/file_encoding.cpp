#include "line_codec.h"

#include "encodings.h"
#include "line_writing.h"
#include "side_by_side.h"
#include "utf8.h"

#include <algorithm>
#include <array>
#include <optional>

namespace phonebook {
namespace {

using Charset = common::PackedLines::Charset;

// How a file in an encoding writes its lines' characters.
common::TextEncoding textEncoding(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Cp1251:
        return common::TextEncoding::Cp1251;
    case Encoding::Utf8:
    case Encoding::Utf8WithBom:
        return common::TextEncoding::Utf8;
    case Encoding::Utf16LE:
    case Encoding::Utf16LEBare:
        return common::TextEncoding::Utf16LE;
    case Encoding::Utf16BE:
    case Encoding::Utf16BEBare:
        break;
    }
    return common::TextEncoding::Utf16BE;
}

uchar *putBytes(uchar *out, QByteArrayView bytes)
{
    return std::copy_n(reinterpret_cast<const uchar *>(bytes.data()), bytes.size(), out);
}

// CR LF in the encoding.
QByteArray lineBreak(common::TextEncoding encoding)
{
    QByteArray bytes(2 * common::mostBytesPerPackedByte(Charset::Cp1251, encoding)
                         + common::lineWritingPadding,
                     Qt::Uninitialized);
    auto *const begin = reinterpret_cast<uchar *>(bytes.data());
    bytes.truncate(common::putLine(begin, "\r\n", Charset::Cp1251, encoding) - begin);
    return bytes;
}

// The lines in code page 1251, or nothing when a character has no byte there.
std::optional<common::PackedLines> inCp1251(const common::PackedLines &lines)
{
    if (lines.charset() == Charset::Cp1251)
        return lines;
    // A character takes no more bytes in 1251 than in UTF-8.
    QByteArray text(lines.byteCount() + common::lineWritingPadding, Qt::Uninitialized);
    auto *const begin = reinterpret_cast<uchar *>(text.data());
    uchar *out = begin;
    QList<quint32> ends;
    ends.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        out = common::putLine(out, lines.bytesAt(i), Charset::Utf8, common::TextEncoding::Cp1251);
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

// How writeLines() cuts lines into pieces of at most a mebibyte of a file (or one line that
// takes more), and encodes a piece.
class PieceWriter {
public:
    PieceWriter(const common::PackedLines &lines, Encoding encoding)
        : lines_(lines), text_(textEncoding(encoding)), lineEnd_(lineBreak(text_)),
          mark_(byteOrderMark(encoding)), perByte_(common::mostBytesPerPackedByte(lines.charset(), text_))
    {
    }

    // The end of the piece of lines from `first` on.
    qsizetype pieceEnd(qsizetype first) const
    {
        qsizetype fits = first + 1;
        for (qsizetype step = lines_.size() - fits; step > 0; step /= 2)
            while (fits + step <= lines_.size() && most(first, fits + step) <= (qsizetype(1) << 20))
                fits += step;
        return fits;
    }

    // Encodes the lines from `first` up to `last` into `buffer`; returns why it could not, empty
    // when it did.
    QString encode(qsizetype first, qsizetype last, QByteArray &buffer) const
    {
        buffer.resize(most(first, last));
        auto *const begin = reinterpret_cast<uchar *>(buffer.data());
        uchar *p = first == 0 ? putBytes(begin, mark_) : begin;
        for (qsizetype i = first; i < last; ++i) {
            p = common::putLine(p, lines_.bytesAt(i), lines_.charset(), text_);
            if (!p)
                return QStringLiteral("в строке %1 есть знак, которого нет в кодировке файла").arg(i + 1);
            p = putBytes(p, lineEnd_);
        }
        buffer.truncate(p - begin);
        return {};
    }

private:
    qsizetype start(qsizetype line) const
    {
        return line == lines_.size() ? lines_.byteCount()
                                     : lines_.bytesAt(line).data() - lines_.text().data();
    }

    // The most the lines from `first` up to `last` take, the mark before the first line included.
    qsizetype most(qsizetype first, qsizetype last) const
    {
        return (first == 0 ? mark_.size() : 0) + perByte_ * (start(last) - start(first))
               + lineEnd_.size() * (last - first) + common::lineWritingPadding;
    }

    const common::PackedLines &lines_;
    const common::TextEncoding text_;
    const QByteArray lineEnd_;
    const QByteArrayView mark_;
    const qsizetype perByte_;
};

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
    if (lines.isEmpty())
        return byteOrderMark(encoding).isEmpty() ? QString() : write(byteOrderMark(encoding));
    const PieceWriter writer(lines, encoding);
    // Up to four pieces are encoded side by side, each in a buffer of its own, then handed to
    // write() in order.
    constexpr int inFlight = 4;
    std::array<QByteArray, inFlight> buffers;
    std::array<QString, inFlight> faults;
    for (qsizetype next = 0; next < lines.size();) {
        std::array<qsizetype, inFlight + 1> bounds = {next};
        int pieces = 0;
        for (; pieces < inFlight && bounds[pieces] < lines.size(); ++pieces)
            bounds[pieces + 1] = writer.pieceEnd(bounds[pieces]);
        sideBySide(pieces, [&](int piece) {
            faults[piece] = writer.encode(bounds[piece], bounds[piece + 1], buffers[piece]);
        });
        for (int piece = 0; piece < pieces; ++piece) {
            if (!faults[piece].isEmpty())
                return faults[piece];
            if (QString refused = write(buffers[piece]); !refused.isEmpty())
                return refused;
        }
        next = bounds[pieces];
    }
    return {};
}

EncodedFile encodeFile(const common::PackedLines &lines, Encoding preferred)
{
    const Encoding encoding = encodingFor(lines, preferred);
    return {wholeFile(lines, encoding), encoding};
}

} // namespace phonebook

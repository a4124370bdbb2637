/*
 * Keeps lines back to back in one byte buffer beside a list of running end offsets, and unpacks a
 * line to UTF-16 on request. Text goes in as code page 1251 until a character has no byte there;
 * then the whole buffer is converted and later lines follow in UTF-8. The offsets count bytes of
 * the current encoding, so buffer, offsets and character set have to change together, and the last
 * offset equals the buffer's size.
 */
#include "packed_lines.h"

#include "cp1251.h"
#include "utf8.h"

namespace common {
namespace {

// The line as UTF-16 units, at most `room` of them, from packed UTF-8.
QString fromUtf8(QByteArrayView bytes, qsizetype room)
{
    QString line(room, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(line.data());
    char16_t *const full = out + room;
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    while (p < end && out < full) {
        // With one place left, a character of two units gives only its first, so a cut line can
        // end in a lone high surrogate.
        forEachUtf16Unit(nextCodePoint(p), [&out, full](char16_t unit) {
            if (out < full)
                *out++ = unit;
        });
    }
    // The room was an upper bound: a lone three-byte character reserves three units and fills one.
    line.truncate(out - reinterpret_cast<const char16_t *>(line.constData()));
    return line;
}

QString fromCp1251(QByteArrayView bytes, qsizetype room)
{
    QString line(room, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(line.data());
    for (qsizetype i = 0; i < room; ++i)
        out[i] = cp1251Char(uchar(bytes[i]));
    return line;
}

// Appends the text in code page 1251, or leaves `out` as it was and returns false when a
// character has no byte there.
bool appendCp1251(QByteArray &out, QStringView text)
{
    const qsizetype at = out.size();
    out.resize(at + text.size());
    auto *p = reinterpret_cast<uchar *>(out.data() + at);
    for (const QChar c : text) {
        const int byte = cp1251Byte(c.unicode());
        if (byte < 0) {
            out.truncate(at);
            return false;
        }
        *p++ = uchar(byte);
    }
    return true;
}

// Appends the text in the packed UTF-8, lone surrogates in their three-byte form.
void appendPackedUtf8(QByteArray &out, QStringView text)
{
    const qsizetype at = out.size();
    // Three bytes a unit is enough: a surrogate pair takes four bytes out of the six reserved for
    // it.
    out.resize(at + 3 * text.size());
    auto *p = reinterpret_cast<uchar *>(out.data() + at);
    const auto unit = [text](qsizetype i) { return text[i].unicode(); };
    for (qsizetype i = 0; i < text.size(); ++i)
        putCodePoint(p, codePointAt(unit, i, text.size()));
    out.truncate(p - reinterpret_cast<const uchar *>(out.constData()));
}

} // namespace

PackedLines::PackedLines(std::initializer_list<QString> lines)
{
    for (const QString &line : lines)
        append(line);
}

PackedLines::PackedLines(const QStringList &lines)
{
    for (const QString &line : lines)
        append(line);
}

QString PackedLines::at(qsizetype position, qsizetype maxLength) const
{
    const QByteArrayView bytes = bytesAt(position);
    // A character takes at least one byte and, in UTF-8, at most two units.
    const qsizetype room = maxLength < 0 ? bytes.size() : std::min(bytes.size(), maxLength);
    return charset_ == Charset::Cp1251 ? fromCp1251(bytes, room) : fromUtf8(bytes, room);
}

QStringList PackedLines::toStringList() const
{
    QStringList lines;
    lines.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        lines.append(at(i));
    return lines;
}

void PackedLines::append(QStringView line)
{
    if (charset_ == Charset::Cp1251 && !appendCp1251(text_, line))
        toUtf8();
    // Not an else: a failed attempt above has just changed charset_, and the same line must now go
    // in as UTF-8. Its end is noted last, because toUtf8() walks ends_ and may meet only finished
    // lines.
    if (charset_ == Charset::Utf8)
        appendPackedUtf8(text_, line);
    ends_.append(quint32(text_.size()));
}

void PackedLines::append(const PackedLines &lines)
{
    if (isEmpty()) {
        *this = lines; // shares the buffers
        return;
    }
    if (charset_ != lines.charset_) {
        if (charset_ == Charset::Cp1251) {
            toUtf8();
        } else {
            // The argument is const, so a copy is converted; the second call then finds equal
            // character sets.
            PackedLines utf8 = lines;
            utf8.toUtf8();
            append(utf8);
            return;
        }
    }
    // Taken before the text grows: with 10 bytes here, added ends 2 and 5 become 12 and 15.
    const auto base = quint32(text_.size());
    text_.append(lines.text_);
    ends_.reserve(ends_.size() + lines.ends_.size());
    for (const quint32 end : lines.ends_)
        ends_.append(base + end);
}

void PackedLines::removeAt(qsizetype position)
{
    const qsizetype start = startOf(position);
    const auto length = quint32(ends_[position] - start);
    // Ends 2, 5, 9 without position 1 lose three bytes from offset 2 and become 2, 6.
    text_.remove(start, length);
    ends_.removeAt(position);
    for (auto it = ends_.begin() + position; it != ends_.end(); ++it)
        *it -= length;
}

void PackedLines::clear()
{
    text_.clear();
    ends_.clear();
    charset_ = Charset::Cp1251;
}

void PackedLines::toUtf8()
{
    if (charset_ == Charset::Utf8)
        return;
    QByteArray text(cp1251Utf8Size(text_) + 3, Qt::Uninitialized); // room for the padding
    auto *const begin = reinterpret_cast<uchar *>(text.data());
    uchar *out = begin;
    qsizetype start = 0;
    for (quint32 &end : ends_) {
        out = cp1251ToUtf8(out, QByteArrayView(text_).sliced(start, end - start));
        // The old end is the next line's start in the old text, so it is saved before being
        // overwritten. Two lines of one Cyrillic letter each go from ends 1, 2 to 2, 4.
        start = end;
        end = quint32(out - begin);
    }
    text.truncate(out - begin);
    text_ = std::move(text);
    charset_ = Charset::Utf8;
}

bool operator==(const PackedLines &a, const PackedLines &b)
{
    // Bytes alone do not settle it: "ab", "c" and "a", "bc" pack to the same text with different
    // ends.
    if (a.charset_ == b.charset_)
        return a.ends_ == b.ends_ && a.text_ == b.text_;
    // Equal lines can differ in encoding, as when the line that forced UTF-8 has been removed.
    return a.toStringList() == b.toStringList();
}

} // namespace common

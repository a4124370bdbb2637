#include "packed_lines.h"

namespace common {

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
    // A code point takes at least one byte and at most two units.
    const qsizetype room = maxLength < 0 ? bytes.size() : std::min(bytes.size(), maxLength);
    QString line(room, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(line.data());
    char16_t *const full = out + room;
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    while (p < end && out < full) {
        const char32_t c = nextCodePoint(p);
        if (c < 0x10000) {
            *out++ = char16_t(c);
        } else {
            *out++ = QChar::highSurrogate(c);
            if (out < full)
                *out++ = QChar::lowSurrogate(c);
        }
    }
    line.truncate(out - reinterpret_cast<const char16_t *>(line.constData()));
    return line;
}

QByteArrayView PackedLines::bytesAt(qsizetype position) const
{
    const qsizetype start = startOf(position);
    return QByteArrayView(text_).sliced(start, ends_[position] - start);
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
    appendPackedUtf8(text_, line);
    ends_.append(quint32(text_.size()));
}

void PackedLines::appendUtf8(QByteArrayView line)
{
    text_.append(line);
    ends_.append(quint32(text_.size()));
}

void PackedLines::append(const PackedLines &lines)
{
    if (isEmpty()) {
        *this = lines; // shares the buffers
        return;
    }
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
    text_.remove(start, length);
    ends_.removeAt(position);
    for (auto it = ends_.begin() + position; it != ends_.end(); ++it)
        *it -= length;
}

void PackedLines::clear()
{
    text_.clear();
    ends_.clear();
}

void appendPackedUtf8(QByteArray &out, QStringView text)
{
    const qsizetype at = out.size();
    out.resize(at + 3 * text.size());
    auto *p = reinterpret_cast<uchar *>(out.data() + at);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        putCodePoint(p, c);
    }
    out.truncate(p - reinterpret_cast<const uchar *>(out.constData()));
}

} // namespace common

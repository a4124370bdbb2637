#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace common {

// Lines of text packed into one buffer: the characters of every line one after the other, and
// where each line ends. While every character of the lines has a byte in code page 1251 they
// are kept one byte each in it, so that a file in that code page is its packed form as it is;
// a line with any other character turns the whole buffer into UTF-8. A line becomes a
// QString only when it is asked for, so that a million short lines cost their characters and
// four bytes a line. Copies share the buffer until one of them changes. In UTF-8 a lone UTF-16
// surrogate keeps its three-byte form, so that every QString put in comes out as it was.
class PackedLines {
public:
    enum class Charset { Cp1251, Utf8 };

    PackedLines() = default;
    PackedLines(std::initializer_list<QString> lines);
    explicit PackedLines(const QStringList &lines);
    // Adopts lines already packed: their text in the character set given and where in it each line ends.
    PackedLines(QByteArray text, QList<quint32> ends, Charset charset)
        : text_(std::move(text)), ends_(std::move(ends)), charset_(charset)
    {
    }

    qsizetype size() const { return ends_.size(); }
    bool isEmpty() const { return ends_.isEmpty(); }
    Charset charset() const { return charset_; }
    // The line's first `maxLength` UTF-16 units, or all of them when maxLength is negative.
    QString at(qsizetype position, qsizetype maxLength = -1) const;
    // The line's bytes in the buffer's character set.
    QByteArrayView bytesAt(qsizetype position) const
    {
        const qsizetype start = startOf(position);
        return QByteArrayView(text_).sliced(start, ends_[position] - start);
    }
    QByteArrayView text() const { return text_; } // every line's bytes, one after the other
    qsizetype byteCount() const { return text_.size(); }
    QStringList toStringList() const;

    void append(QStringView line);
    void append(const PackedLines &lines);
    void removeAt(qsizetype position);
    void clear();

    friend bool operator==(const PackedLines &a, const PackedLines &b);

private:
    qsizetype startOf(qsizetype position) const { return position == 0 ? 0 : ends_[position - 1]; }
    void toUtf8(); // the buffer from code page 1251 into UTF-8

    QByteArray text_;
    QList<quint32> ends_; // 32 bits: a list box holds far less than 4 GiB of text
    Charset charset_ = Charset::Cp1251;
};

// Writes a code point in the packed UTF-8 at `p`, moving `p` past it.
inline void putCodePoint(uchar *&p, char32_t c)
{
    if (c < 0x80) {
        *p++ = uchar(c);
    } else if (c < 0x800) {
        *p++ = uchar(0xC0 | (c >> 6));
        *p++ = uchar(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *p++ = uchar(0xE0 | (c >> 12));
        *p++ = uchar(0x80 | ((c >> 6) & 0x3F));
        *p++ = uchar(0x80 | (c & 0x3F));
    } else {
        *p++ = uchar(0xF0 | (c >> 18));
        *p++ = uchar(0x80 | ((c >> 12) & 0x3F));
        *p++ = uchar(0x80 | ((c >> 6) & 0x3F));
        *p++ = uchar(0x80 | (c & 0x3F));
    }
}

// The code point that starts at `p` in packed UTF-8, moving `p` past it.
inline char32_t nextCodePoint(const uchar *&p)
{
    const uchar lead = *p++;
    if (lead < 0x80)
        return lead;
    if (lead < 0xE0) {
        const char32_t c = (char32_t(lead & 0x1F) << 6) | (p[0] & 0x3F);
        p += 1;
        return c;
    }
    if (lead < 0xF0) {
        const char32_t c = (char32_t(lead & 0x0F) << 12) | (char32_t(p[0] & 0x3F) << 6) | (p[1] & 0x3F);
        p += 2;
        return c;
    }
    const char32_t c = (char32_t(lead & 0x07) << 18) | (char32_t(p[0] & 0x3F) << 12)
                       | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    p += 3;
    return c;
}

} // namespace common

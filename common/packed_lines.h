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

} // namespace common

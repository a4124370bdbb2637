#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Code page 1251, the single-byte Cyrillic code page the phone book's files are written in.
namespace phonebook {

// How many bytes packCp1251() writes for these bytes.
qsizetype packedCp1251Size(QByteArrayView bytes);

// Writes the characters of the bytes at `out` in packed UTF-8 (common::PackedLines); returns
// where they end. May write up to three bytes past that end.
uchar *packCp1251(uchar *out, QByteArrayView bytes);

// Writes packed UTF-8 at `out` in code page 1251; returns where it ends, or nullptr when it
// holds a character the code page cannot store.
uchar *unpackCp1251(uchar *out, QByteArrayView packed);

// Every byte value is decoded: 0x98, which the code page leaves unassigned, stands for U+0098 so
// that it survives a round trip.
QString decodeCp1251(QByteArrayView bytes);

// Appends the text in code page 1251; false when it holds a character the code page cannot
// store (what was appended so far stays).
bool appendCp1251(QByteArray &out, QStringView text);

// The text in code page 1251, or nothing when it holds a character the code page cannot store.
std::optional<QByteArray> encodeCp1251(QStringView text);

} // namespace phonebook

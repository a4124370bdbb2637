#pragma once

#include <QByteArrayView>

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

} // namespace phonebook

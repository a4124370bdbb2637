#pragma once

#include <QByteArrayView>

// Code page 1251, the single-byte Cyrillic code page: the phone book's files are written in it,
// and PackedLines keeps its text in it while every character has a byte there. Byte 0x98, which
// the code page leaves unassigned, stands for U+0098, so that every byte is a character and
// every such character one byte.
namespace common {

char16_t cp1251Char(uchar byte);

// The byte of a character, or -1 when the code page has none.
int cp1251Byte(char32_t character);

// How many bytes cp1251ToUtf8() writes for these bytes.
qsizetype cp1251Utf8Size(QByteArrayView bytes);

// Writes the characters of the bytes at `out` in UTF-8; returns where they end. May write up to
// three bytes past that end.
uchar *cp1251ToUtf8(uchar *out, QByteArrayView bytes);

// Writes UTF-8 at `out` in code page 1251; returns where it ends, or nullptr when it holds a
// character the code page cannot store or is not well-formed.
uchar *utf8ToCp1251(uchar *out, QByteArrayView utf8);

// Turns UTF-8 into code page 1251 where it is, checking that it is well-formed on the way;
// returns the size it then has, or -1 and leaves the text as it was when it holds a character
// the code page cannot store or is not well-formed UTF-8.
qsizetype utf8ToCp1251InPlace(char *text, qsizetype size);

// Turns the `converted` bytes at `text`, which utf8ToCp1251InPlace() made of `size` bytes of
// UTF-8 there, back into those bytes.
void cp1251BackToUtf8InPlace(char *text, qsizetype converted, qsizetype size);

} // namespace common

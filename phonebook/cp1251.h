#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Code page 1251, the single-byte Cyrillic code page the phone book's files are written in.
namespace phonebook {

// The character of a byte: 0x98, which the code page leaves unassigned, stands for U+0098.
char16_t cp1251Char(unsigned char byte);

// The byte of a character, or -1 when the code page has none.
int cp1251Byte(char32_t character);

// Every byte value is decoded: 0x98, which the code page leaves unassigned, stands for U+0098 so
// that it survives a round trip.
QString decodeCp1251(QByteArrayView bytes);

// Appends the text in code page 1251; false when it holds a character the code page cannot
// store (what was appended so far stays).
bool appendCp1251(QByteArray &out, QStringView text);

// The text in code page 1251, or nothing when it holds a character the code page cannot store.
std::optional<QByteArray> encodeCp1251(QStringView text);

} // namespace phonebook

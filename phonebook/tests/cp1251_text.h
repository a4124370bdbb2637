#pragma once

#include "cp1251.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Code page 1251 as text, for the tests' fixtures and checks, through the same tables the phone
// book reads and writes its files with.
namespace testing {

inline QString decodeCp1251(QByteArrayView bytes)
{
    QByteArray utf8(common::cp1251Utf8Size(bytes) + 3, Qt::Uninitialized); // room to pad
    auto *start = reinterpret_cast<uchar *>(utf8.data());
    utf8.truncate(common::cp1251ToUtf8(start, bytes) - start);
    return QString::fromUtf8(utf8);
}

// None when the text holds a character the code page cannot store.
inline std::optional<QByteArray> encodeCp1251(QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes(utf8.size(), Qt::Uninitialized);
    auto *start = reinterpret_cast<uchar *>(bytes.data());
    const uchar *end = common::utf8ToCp1251(start, utf8);
    if (!end)
        return std::nullopt;
    bytes.truncate(end - start);
    return bytes;
}

} // namespace testing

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
    QByteArray packed(phonebook::packedCp1251Size(bytes) + 3, Qt::Uninitialized); // room to pad
    auto *start = reinterpret_cast<uchar *>(packed.data());
    packed.truncate(phonebook::packCp1251(start, bytes) - start);
    return QString::fromUtf8(packed);
}

// None when the text holds a character the code page cannot store.
inline std::optional<QByteArray> encodeCp1251(QStringView text)
{
    const QByteArray packed = text.toUtf8();
    QByteArray bytes(packed.size(), Qt::Uninitialized);
    auto *start = reinterpret_cast<uchar *>(bytes.data());
    const uchar *end = phonebook::unpackCp1251(start, packed);
    if (!end)
        return std::nullopt;
    bytes.truncate(end - start);
    return bytes;
}

} // namespace testing

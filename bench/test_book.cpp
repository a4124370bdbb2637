/*
 * Builds the book in one loop; entry 12 gets the number "+7 (900) 0000012", its index zero-padded
 * to seven digits.
 */
#include "test_book.h"

namespace bench {

TestBook testBook(int entries)
{
    TestBook book;
    book.names.reserve(entries);
    book.numbers.reserve(entries);
    for (int i = 0; i < entries; ++i) {
        book.names << QStringLiteral("Абонент %1 Иванович").arg(i);
        book.numbers << QStringLiteral("+7 (900) %1").arg(i, 7, 10, QChar(u'0'));
    }
    return book;
}

} // namespace bench

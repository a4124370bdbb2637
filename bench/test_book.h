#pragma once

#include <QStringList>

// The generated phone book the benchmarks measure: entry i is a name and a number that grow
// with i, as a real book's would, all of them different.
namespace bench {

struct TestBook {
    QStringList names;
    QStringList numbers;
};

TestBook testBook(int entries);

} // namespace bench

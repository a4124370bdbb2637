#pragma once

#include <QStringView>

namespace wordcount {

// The number of words of a text, reckoned as its space characters (U+0020 only) plus one, or 0
// for an empty text. Every space separates: two in a row count twice; line breaks, tabs and
// other blanks separate nothing. Texts of any length are counted.
qsizetype countWords(QStringView text);

} // namespace wordcount

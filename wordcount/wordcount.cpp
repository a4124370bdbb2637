/*
 * Counts in one pass over a view, without copying the text.
 */
#include "wordcount.h"

namespace wordcount {

qsizetype countWords(QStringView text)
{
    // Without this case an empty text would give 0 + 1 = 1.
    if (text.isEmpty())
        return 0;
    return text.count(u' ') + 1;
}

} // namespace wordcount

// Fuzzes the phone book's line codec: any bytes read without a crash, in the encoding that
// detection names, what was read and is written back reads again as the same lines, and a file
// the program wrote comes back byte for byte when it is written again unchanged.

#include "line_codec.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const phonebook::DecodedFile read = phonebook::decodeFile(bytes);
    if (read.encoding != phonebook::detectEncoding(bytes))
        std::abort();

    const phonebook::EncodedFile written = phonebook::encodeFile(read.lines, read.encoding);
    const phonebook::DecodedFile reread = phonebook::decodeFile(written.bytes);
    if (reread.lines != read.lines)
        std::abort();

    const phonebook::EncodedFile rewritten = phonebook::encodeFile(reread.lines, reread.encoding);
    if (rewritten.bytes != written.bytes)
        std::abort();
    return 0;
}

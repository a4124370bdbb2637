#include "utf8.h"

#include <cstring>

namespace common {
namespace {

// The first byte from `p` on that is not ASCII, or `end`; eight bytes at a time.
const uchar *skipAscii(const uchar *p, const uchar *end)
{
    while (end - p >= 8) {
        quint64 word = 0;
        // memcpy reads at any alignment; the mask finds a set top bit in any of the eight bytes.
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080U)
            break;
        p += 8;
    }
    while (p < end && *p < 0x80)
        ++p;
    return p;
}

// The first byte from `p` on, where a character starts, that is not in a run of 16 bytes
// shortRun() accepts, or `end`. Each run is at a fixed step from the one before, so that the
// processor loads the next while it judges this one.
const uchar *skipShortRuns(const uchar *p, const uchar *end, bool *ascii)
{
    unsigned pending = 0;
    for (; end - p >= 16; p += 16) {
        const std::optional<ShortRun> run = shortRun(p, pending);
        if (!run)
            break;
        if (ascii && run->high != 0)
            *ascii = false;
        pending = run->lead >> 15;
    }
    return p - pending;
}

} // namespace

bool isUtf8(QByteArrayView bytes, bool *ascii)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    while (p < end) {
        p = skipShortRuns(p, end, ascii);
        if (p == end)
            break;
        if (*p < 0x80) {
            p = skipAscii(p, end);
            continue;
        }
        if (ascii)
            *ascii = false;
        const int length = utf8SequenceLength(p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

} // namespace common

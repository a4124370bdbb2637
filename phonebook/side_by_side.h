#pragma once

#include <QtGlobal>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

// Work on the bytes of a big data file shared among threads: most of reading tens of megabytes
// into new memory (the kernel giving it its pages) and of turning UTF-8 into code page 1251 goes
// as much faster as there are cores to share it.
namespace phonebook {

// How many pieces `size` bytes are worked in: one for every four mebibytes, up to four (more
// gain nothing measurable), and no more than the processor runs threads at once.
inline int piecesFor(qsizetype size)
{
    const int threads = int(std::max(1U, std::thread::hardware_concurrency()));
    return int(std::clamp<qsizetype>(size / (qsizetype(4) << 20), 1, std::min(4, threads)));
}

// Runs work(i) for each of the pieces at once and returns when all are done; a piece whose
// thread cannot be started is done on the calling thread.
template <typename Work> void sideBySide(int pieces, const Work &work)
{
    std::vector<std::thread> threads;
    threads.reserve(pieces);
    for (int i = 1; i < pieces; ++i) {
        try {
            threads.emplace_back(work, i);
        } catch (const std::system_error &) {
            work(i);
        }
    }
    work(0);
    for (std::thread &thread : threads)
        thread.join();
}

} // namespace phonebook

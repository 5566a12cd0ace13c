#pragma once
// Counting zero bytes a word at a time: the cells' visible sets are mostly
// zero, and packing and reading them back spend their time on the zeros.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mapgen {

// How many of the first `most` bytes at p are zero before the first that is not.
inline size_t zero_bytes(const uint8_t* p, size_t most)
{
    size_t n = 0;
    for (; n + 8 <= most; n += 8) {
        uint64_t word = 0;
        std::memcpy(&word, p + n, sizeof word);
        if (word != 0) {
            break;
        }
    }
    while (n < most && p[n] == 0) {
        ++n;
    }
    return n;
}

} // namespace mapgen

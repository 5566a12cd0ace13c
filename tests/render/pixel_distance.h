#pragma once
// How far apart two 32-bit pixels are: the largest difference in any byte.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

inline int byte_distance(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int k = 0; k < 32; k += 8) {
        d = std::max(d, std::abs(static_cast<int>((a >> k) & 0xFF) - static_cast<int>((b >> k) & 0xFF)));
    }
    return d;
}

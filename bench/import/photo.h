#pragma once
// The 1024 x 1024 image the import benchmarks read: a photograph's worth of
// colours, broad waves of each channel and a grain of noise, so that nearly
// every pixel is a colour of its own.
#include <cmath>
#include <cstdint>
#include <vector>

namespace bench_photo {

constexpr int SIDE = 1024;

// RGBA, rows top to bottom.
inline std::vector<uint8_t> photo_like()
{
    std::vector<uint8_t> rgba;
    rgba.reserve(static_cast<size_t>(SIDE) * SIDE * 4);
    uint32_t seed = 12345;
    for (int y = 0; y < SIDE; ++y) {
        for (int x = 0; x < SIDE; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = static_cast<int>(seed >> 28) - 8;
            const double r = 128 + 100 * std::sin(x / 97.0) * std::cos(y / 131.0);
            const double g = 128 + 100 * std::sin((x + y) / 173.0);
            const double b = 128 + 100 * std::cos(x / 59.0 - y / 211.0);
            for (const double c : {r, g, b}) {
                rgba.push_back(static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, c + grain)))));
            }
            rgba.push_back(255);
        }
    }
    return rgba;
}

} // namespace bench_photo

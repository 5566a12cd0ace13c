#pragma once
// Checks a rendered scene of things that may overlap on screen against
// frames of the world alone and of each thing drawn alone over it: every
// pixel of the scene must be what the nearest thing covering it shows
// alone (the world where none does), within a tolerance for blending.
#include <cstddef>
#include <vector>

struct NearestOnTop {
    int wrong = 0;              // pixels that show something else
    std::vector<int> overlaps;  // per thing: pixels it shares with the one just nearer
};

// alone lists the frames nearest thing first; distance(a, b) measures two pixels.
template <typename Pixel, typename Distance>
NearestOnTop nearest_on_top(const std::vector<Pixel>& world, const std::vector<std::vector<Pixel>>& alone,
                            const std::vector<Pixel>& seen, Distance distance, int tolerance)
{
    NearestOnTop result;
    result.overlaps.assign(alone.size(), 0);
    for (size_t i = 0; i < world.size(); ++i) {
        const Pixel* expected = &world[i];
        for (size_t k = alone.size(); k-- > 0;) {
            if (alone[k][i] != world[i]) {
                expected = &alone[k][i];
                result.overlaps[k] += k > 0 && alone[k - 1][i] != world[i] ? 1 : 0;
            }
        }
        if (distance(seen[i], *expected) > tolerance) {
            ++result.wrong;
        }
    }
    return result;
}

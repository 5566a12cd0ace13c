#pragma once
// Checks a rendered scene of things that may overlap on screen against
// frames of the world alone and of each thing drawn alone over it: every
// pixel of the scene must be what the nearest thing covering it shows
// alone (the world where none does), within a tolerance for blending.
#include <gtest/gtest.h>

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

// The scene seen against frames that scene(things) draws of the world alone
// and of each thing alone, nearest_first by distance; each pair of
// neighbours must overlap somewhere, or the case shows nothing.
template <typename Thing, typename Pixel, typename Scene, typename Distance>
void expect_nearest_on_top(Scene scene, const std::vector<Thing*>& nearest_first, const std::vector<Pixel>& seen,
                           Distance distance, int tolerance)
{
    const std::vector<Pixel> world = scene(std::vector<Thing*>{});
    std::vector<std::vector<Pixel>> alone;
    for (Thing* t : nearest_first) {
        alone.push_back(scene(std::vector<Thing*>{t}));
    }
    const NearestOnTop r = nearest_on_top(world, alone, seen, distance, tolerance);
    for (size_t k = 1; k < r.overlaps.size(); ++k) {
        EXPECT_GT(r.overlaps[k], 20) << "thing " << k << " overlaps the one before it";
    }
    EXPECT_EQ(r.wrong, 0) << "pixels where the nearest thing is not on top";
}

#pragma once
// The order of the see-through things of a frame (sprites, particles, lamp
// glows, see-through surfaces and models). They blend over what is drawn and
// write no depth, so each one drawn must lie nearer than all drawn before it
// where they overlap: they are drawn farthest first, by their depth from the
// eye along the view direction (an entity's centre, a surface's centre of
// the part in view). The order of arrival only breaks ties: the later of two
// at one depth came from a farther or the same cell, and is drawn first.
#include <algorithm>
#include <cmath>
#include <cstdint>

struct DepthKey {
    float depth = 0.0f; // view units ahead of the eye
    int32_t arrival = 0;
};

// A depth that is no number sorts as one at the eye, so the order stays strict.
inline DepthKey depth_key(float depth, int32_t arrival) { return {std::isnan(depth) ? 0.0f : depth, arrival}; }

inline bool drawn_before(const DepthKey& a, const DepthKey& b)
{
    if (a.depth != b.depth) {
        return a.depth > b.depth;
    }
    return a.arrival > b.arrival;
}

// Items with a `key` member, farthest first.
template <typename Item>
void sort_far_first(Item* items, int32_t count)
{
    std::sort(items, items + count, [](const Item& a, const Item& b) { return drawn_before(a.key, b.key); });
}

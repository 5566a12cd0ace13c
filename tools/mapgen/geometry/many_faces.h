#pragma once
// A brush of many faces is cut through its middle before its own faces are
// used: each of its faces on the way to its inside is a node, and the engine
// follows trees only so deep. The drawing tree and the collision hulls pick
// the piece to cut alike.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace mapgen {

// Of the fragments `eligible` lets in, the one with the most sides that
// `open` says are left, when it has more than `above` of them; else null.
template <class Fragment, class Eligible, class Open>
const Fragment* most_open_fragment(const std::vector<Fragment>& fragments, size_t above, Eligible eligible, Open open)
{
    const Fragment* most = nullptr;
    for (const Fragment& f : fragments) {
        if (f.sides.size() <= above || !eligible(f)) {
            continue;
        }
        const auto left = static_cast<size_t>(std::count_if(f.sides.begin(), f.sides.end(), open));
        if (left > above) {
            most = &f;
            above = left;
        }
    }
    return most;
}

// The axis along which a box (lo and hi corners) is widest, the first on a tie.
template <class Bounds>
size_t widest_axis(const Bounds& b)
{
    size_t axis = 0;
    for (size_t k = 1; k < 3; ++k) {
        axis = b.hi[k] - b.lo[k] > b.hi[axis] - b.lo[axis] ? k : axis;
    }
    return axis;
}

} // namespace mapgen

#pragma once
// A grown brush as much of it as lies in a hull tree node's region: the
// brush clipped by the cuts on the way down, kept as the windings of its
// sides, so that where it lies against a plane is known from its corners,
// not guessed from its bounds.
#include "tools/mapgen/hulls/hull_brushes.h"
#include "tools/mapgen/geometry/winding.h"

#include <cstdint>
#include <vector>

namespace mapgen {

// A fragment reaching less than this past a plane lies on one side of it:
// well inside the margin the checks leave at a surface, and far more than
// the drift of corners cut many times.
constexpr double FRAGMENT_EPSILON = 1e-3;

struct FragmentSide {
    Plane plane; // facing out of the fragment
    Winding winding; // none on a box
    bool settled = false; // a cut on the way down lies on it: the region is behind its plane
};

struct HullFragment {
    uint32_t brush = 0; // index into the tree's grown brushes
    std::vector<FragmentSide> sides;
    Box bounds{};
    // A box, as most brushes are, its sides facing +x -x +y -y +z -z: its
    // bounds tell everything until a slanted cut gives it windings.
    bool boxed = false;
    // Empty: a sliver of no space.
    bool empty() const { return sides.size() < 4; }
    // Every side settled: the node's region lies wholly inside the brush.
    bool whole() const;
};

enum class PlaneSide { FRONT, BACK, ACROSS };

// The axis (0, 1, 2) a normal lies along, or -1 for a slanted one.
int axis_of(const Vec3& n);

// The whole grown brush; empty when it encloses nothing.
HullFragment brush_fragment(const HullBrush& brush, uint32_t index);

// Where the fragment lies against the plane; one within FRAGMENT_EPSILON of
// it on both sides counts as behind.
PlaneSide fragment_side(const HullFragment& fragment, const Plane& plane);

// The parts of a fragment lying across the plane, each with the cut as a
// settled side. A part that holds no space comes back empty; a cut the
// corners cannot make leaves the fragment whole on both sides.
void split_fragment(const HullFragment& fragment, const Plane& plane, HullFragment& front, HullFragment& back);

// Settles the sides lying on the plane and facing its way: the region is
// now behind the plane.
void settle_sides(HullFragment& fragment, const Plane& plane);

} // namespace mapgen

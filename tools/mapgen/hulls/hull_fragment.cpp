/*
 * Tracks how much of a grown brush lies in each region of a hull tree as the brush is cut on the
 * way down. brush_fragment starts a fragment either as an axis-aligned box carried by its bounds
 * alone, with six sides in a fixed order, or as sides with windings. fragment_side places a
 * fragment against a plane, split_fragment cuts it when it lies across, and settle_sides marks the
 * sides a cut lies on. A box meeting a slanted cut first gets windings from unboxed.
 */
#include "tools/mapgen/hulls/hull_fragment.h"

#include "tools/mapgen/geometry/brush_geometry.h"
#include "tools/mapgen/geometry/vec3.h"

#include <algorithm>
#include <cmath>

namespace mapgen {

int axis_of(const Vec3& n)
{
    for (size_t k = 0; k < 3; ++k) {
        // The comparison is exact: only a component of exactly ±1 counts, so a slightly tilted
        // normal is slanted.
        if (std::fabs(n[k]) == 1.0) {
            return static_cast<int>(k);
        }
    }
    return -1;
}

namespace {

void bound(HullFragment& f)
{
    f.bounds = empty_bounds();
    for (const FragmentSide& s : f.sides) {
        add_bounds(f.bounds, s.winding);
    }
}

std::vector<FragmentSide> box_sides(const Box& b)
{
    std::vector<FragmentSide> sides;
    for (size_t k = 0; k < 3; ++k) {
        Vec3 n{};
        n[k] = 1.0;
        // Side 2k faces +k at the high bound and side 2k + 1 faces -k at minus the low bound;
        // split_box relies on this order.
        sides.push_back({{n, b.hi[k]}, {}, false});
        n[k] = -1.0;
        sides.push_back({{n, -b.lo[k]}, {}, false});
    }
    return sides;
}

// The box's sides with their windings, for a slanted cut to clip.
HullFragment unboxed(HullFragment f)
{
    std::vector<Plane> planes;
    for (const FragmentSide& s : f.sides) {
        planes.push_back(s.plane);
    }
    const std::vector<Winding> windings = windings_of_planes(planes);
    for (size_t i = 0; i < f.sides.size(); ++i) {
        f.sides[i].winding = windings[i];
    }
    f.boxed = false;
    return f;
}

bool lies_on(const HullFragment& f, const FragmentSide& side, const Plane& plane)
{
    // The corners decide; the normal only tells the two faces of the plane apart.
    if (dot(side.plane.normal, plane.normal) <= 0.0) {
        return false;
    }
    // For a box, only an axis side with exactly the plane's normal and a distance within
    // FRAGMENT_EPSILON lies on the plane.
    if (f.boxed) {
        return axis_of(plane.normal) >= 0 && dot(side.plane.normal, plane.normal) == 1.0 &&
               std::fabs(side.plane.dist - plane.dist) <= FRAGMENT_EPSILON;
    }
    return std::all_of(side.winding.points.begin(), side.winding.points.end(), [&plane](const Vec3& p) {
        return std::fabs(plane_distance(plane, p)) <= FRAGMENT_EPSILON;
    });
}

// A box across an axis plane: two boxes, each with the cut as a settled side.
void split_box(const HullFragment& box, const Plane& plane, size_t k, HullFragment& front, HullFragment& back)
{
    front = box;
    back = box;
    // This is the cut's coordinate along axis k: a plane with normal -z and distance -8 gives at =
    // 8.
    const double at = plane.normal[k] * plane.dist;
    HullFragment& above = plane.normal[k] > 0.0 ? front : back;
    HullFragment& below = plane.normal[k] > 0.0 ? back : front;
    above.bounds.lo[k] = at;
    // Above's low side and below's high side move to the cut, lose any winding and become settled.
    above.sides[2 * k + 1] = {{above.sides[2 * k + 1].plane.normal, -at}, {}, true};
    below.bounds.hi[k] = at;
    below.sides[2 * k] = {{below.sides[2 * k].plane.normal, at}, {}, true};
}

} // namespace

bool HullFragment::whole() const
{
    return std::all_of(sides.begin(), sides.end(), [](const FragmentSide& s) { return s.settled; });
}

HullFragment brush_fragment(const HullBrush& brush, uint32_t index)
{
    HullFragment f;
    f.brush = index;
    f.boxed = std::all_of(brush.planes.begin(), brush.planes.end(),
                          [](const Plane& p) { return axis_of(p.normal) >= 0; });
    if (f.boxed) {
        // Bounds start unbounded and each axis plane tightens one end; when several planes share
        // an end, the tightest wins.
        f.bounds = Box{{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}, {HUGE_VAL, HUGE_VAL, HUGE_VAL}};
        for (const Plane& p : brush.planes) {
            const size_t k = static_cast<size_t>(axis_of(p.normal));
            if (p.normal[k] > 0.0) {
                f.bounds.hi[k] = std::min(f.bounds.hi[k], p.dist);
            } else {
                f.bounds.lo[k] = std::max(f.bounds.lo[k], -p.dist);
            }
        }
        for (size_t k = 0; k < 3; ++k) {
            // An axis with no plane on one end stays infinite, and one whose low is at or above
            // its high holds no space; either way the fragment comes back empty.
            if (!(f.bounds.lo[k] < f.bounds.hi[k] && std::isfinite(f.bounds.hi[k] - f.bounds.lo[k]))) {
                return HullFragment{};
            }
        }
        f.sides = box_sides(f.bounds);
        return f;
    }
    const std::vector<Winding> windings = windings_of_planes(brush.planes);
    for (size_t i = 0; i < windings.size(); ++i) {
        if (!windings[i].empty()) {
            f.sides.push_back({brush.planes[i], windings[i], false});
        }
    }
    // Fewer than four sides with windings enclose nothing, so the sides are cleared and the
    // fragment reads as empty.
    if (f.empty()) {
        f.sides.clear();
    }
    bound(f);
    return f;
}

PlaneSide fragment_side(const HullFragment& fragment, const Plane& plane)
{
    double lo = 0.0;
    double hi = 0.0;
    for (size_t k = 0; k < 3; ++k) {
        // lo and hi are the least and most of normal · x over the bounds box. For normal +x,
        // bounds x from 0 to 64 and distance 64, hi - dist is 0, so the fragment is BACK.
        lo += std::min(plane.normal[k] * fragment.bounds.lo[k], plane.normal[k] * fragment.bounds.hi[k]);
        hi += std::max(plane.normal[k] * fragment.bounds.lo[k], plane.normal[k] * fragment.bounds.hi[k]);
    }
    if (hi - plane.dist <= FRAGMENT_EPSILON) {
        return PlaneSide::BACK;
    }
    if (lo - plane.dist >= -FRAGMENT_EPSILON) {
        return PlaneSide::FRONT;
    }
    if (fragment.boxed) {
        return PlaneSide::ACROSS; // a box reaches as far as its bounds
    }
    // One of its own sides' planes: every corner was cut behind it. A brush
    // of many faces is asked about each of them at each node; this spares
    // going through all its corners each time.
    for (const FragmentSide& s : fragment.sides) {
        if (s.plane.dist == plane.dist && s.plane.normal == plane.normal) {
            return PlaneSide::BACK;
        }
    }
    // Corners are checked one side's winding at a time, returning ACROSS as soon as corners lie
    // beyond the epsilon on both sides. With no corner in front, the fragment is BACK.
    bool front = false;
    bool back = false;
    for (const FragmentSide& s : fragment.sides) {
        for (const Vec3& p : s.winding.points) {
            const double d = plane_distance(plane, p);
            front = front || d > FRAGMENT_EPSILON;
            back = back || d < -FRAGMENT_EPSILON;
        }
        if (front && back) {
            return PlaneSide::ACROSS;
        }
    }
    return front ? PlaneSide::FRONT : PlaneSide::BACK;
}

void split_fragment(const HullFragment& fragment, const Plane& plane, HullFragment& front, HullFragment& back)
{
    // A box cut by an axis plane stays a box; a slanted plane first gives it windings and then
    // takes the general path.
    if (fragment.boxed) {
        const int axis = axis_of(plane.normal);
        if (axis >= 0) {
            split_box(fragment, plane, static_cast<size_t>(axis), front, back);
        } else {
            split_fragment(unboxed(fragment), plane, front, back);
        }
        return;
    }
    front = HullFragment{fragment.brush, {}, {}, false};
    back = HullFragment{fragment.brush, {}, {}, false};
    // The cut face starts as the plane's base winding and is clipped by each side's plane in turn.
    Winding cut = base_winding(plane);
    for (const FragmentSide& s : fragment.sides) {
        cut = clip_winding(cut, s.plane, false, 0.0);
        if (cut.empty()) {
            // Numbers too close to cut: keeping the fragment whole on both
            // sides costs splits, never a wrong answer.
            front = fragment;
            back = fragment;
            return;
        }
    }
    for (const FragmentSide& s : fragment.sides) {
        Winding w[2];
        split_winding(s.winding, plane, w[0], w[1], FRAGMENT_EPSILON);
        if (!w[0].empty()) {
            front.sides.push_back({s.plane, w[0], s.settled});
        }
        if (!w[1].empty()) {
            back.sides.push_back({s.plane, w[1], s.settled});
        }
    }
    // The front part's new side faces against the plane's normal, so it gets the flipped plane and
    // the reversed winding.
    front.sides.push_back({flipped(plane), reversed(cut), true});
    back.sides.push_back({plane, cut, true});
    for (HullFragment* part : {&front, &back}) {
        if (part->empty()) {
            part->sides.clear();
        }
        bound(*part);
    }
}

void settle_sides(HullFragment& fragment, const Plane& plane)
{
    for (FragmentSide& s : fragment.sides) {
        // Sides are never unsettled: a side once settled stays so.
        s.settled = s.settled || lies_on(fragment, s, plane);
    }
}

} // namespace mapgen

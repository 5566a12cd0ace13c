/*
 * Holds a grown brush as a fragment: sides, each with a plane, a winding and a settled flag.
 * split_fragment cuts each side's winding and closes both parts with a settled side on the split
 * plane, and settle_sides settles sides lying on a plane already split on. A fragment is whole
 * once all its sides are settled. Bounds, which fragment_side tests first, are recomputed whenever
 * sides change.
 */
#include "tools/mapgen/hull_fragment.h"

#include "tools/mapgen/brush_geometry.h"
#include "tools/mapgen/vec3.h"

#include <algorithm>
#include <cmath>

namespace mapgen {

namespace {

void bound(HullFragment& f)
{
    f.bounds = empty_bounds();
    for (const FragmentSide& s : f.sides) {
        add_bounds(f.bounds, s.winding);
    }
}

bool lies_on(const FragmentSide& side, const Plane& plane)
{
    // The corners decide; the normal only tells the two faces of the plane apart.
    if (dot(side.plane.normal, plane.normal) <= 0.0) {
        return false;
    }
    return std::all_of(side.winding.points.begin(), side.winding.points.end(), [&plane](const Vec3& p) {
        return std::fabs(plane_distance(plane, p)) <= FRAGMENT_EPSILON;
    });
}

} // namespace

bool HullFragment::whole() const
{
    // A fragment with no sides counts as whole.
    return std::all_of(sides.begin(), sides.end(), [](const FragmentSide& s) { return s.settled; });
}

HullFragment brush_fragment(const HullBrush& brush, uint32_t index)
{
    HullFragment f;
    f.brush = index;
    const std::vector<Winding> windings = windings_of_planes(brush.planes);
    for (size_t i = 0; i < windings.size(); ++i) {
        if (!windings[i].empty()) {
            f.sides.push_back({brush.planes[i], windings[i], false});
        }
    }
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
        // Per axis, the lesser and greater product give the least and most of n . x over the box.
        // Normal (1, 0, 0) at 5 with x from 6 to 9 gives lo 6 and hi 9, so FRONT.
        lo += std::min(plane.normal[k] * fragment.bounds.lo[k], plane.normal[k] * fragment.bounds.hi[k]);
        hi += std::max(plane.normal[k] * fragment.bounds.lo[k], plane.normal[k] * fragment.bounds.hi[k]);
    }
    if (hi - plane.dist <= FRAGMENT_EPSILON) {
        return PlaneSide::BACK;
    }
    if (lo - plane.dist >= -FRAGMENT_EPSILON) {
        return PlaneSide::FRONT;
    }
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
    // A fragment with no corner beyond epsilon on either side, lying in the plane, counts as BACK.
    return front ? PlaneSide::FRONT : PlaneSide::BACK;
}

void split_fragment(const HullFragment& fragment, const Plane& plane, HullFragment& front, HullFragment& back)
{
    front = HullFragment{fragment.brush, {}, {}};
    back = HullFragment{fragment.brush, {}, {}};
    Winding cut = base_winding(plane);
    for (const FragmentSide& s : fragment.sides) {
        // Keeping the back of every side, with no epsilon, leaves the fragment's cross-section on
        // the split plane: the face both parts gain.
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
            // Corners within FRAGMENT_EPSILON of the plane go to both parts, and each part keeps
            // its side's settled flag.
            front.sides.push_back({s.plane, w[0], s.settled});
        }
        if (!w[1].empty()) {
            back.sides.push_back({s.plane, w[1], s.settled});
        }
    }
    // The cap faces out of each part; the front part's faces backward, so its plane is flipped and
    // its corners reversed. It is settled because the split that made it is the node above.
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
        s.settled = s.settled || lies_on(s, plane);
    }
}

} // namespace mapgen

/*
 * Builds a tree of bounding boxes over the convex brushes a filter selects, and answers light
 * queries against it: whether a segment is blocked, the first face a ray enters, which brushes
 * hold a point, and which brush face lies on a plane at a point. The constructor turns each
 * selected brush into a Solid that owns a slice of the shared plane array, and build then reorders
 * the solids in place under a median-split tree. Every query goes through walk, which visits the
 * boxes a segment meets, nearer subtrees first, and hands each leaf solid to a callback that may
 * shorten or end the segment. clip then cuts the segment against that solid's planes. Queries only
 * read the arrays filled at construction.
 */
#include "tools/mapgen/light_tracer.h"

#include "tools/mapgen/brush_geometry.h"
#include "tools/mapgen/hull_brushes.h"
#include "tools/mapgen/vec3.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mapgen {

namespace {

// A point this far inside every plane of a brush is inside it; a ray must
// run this far through a brush to be stopped, so that light grazing a face
// or passing an edge where two brushes meet still arrives.
constexpr double SHADOW_EPSILON = 0.01;
// A range of this many solids or fewer becomes a leaf; a larger range is split in two.
constexpr uint32_t LEAF_MOST = 4;

// Where the segment a + t d, 0 <= t <= end, lies in the box: [t0, t1], or false.
bool box_span(const Box& b, const Vec3& a, const Vec3& inv, double end, double& t0, double& t1)
{
    // Starting from the segment's own range means the span returned is already clipped to [0,
    // end].
    t0 = 0.0;
    t1 = end;
    for (size_t k = 0; k < 3; ++k) {
        // inv is 1/d per axis, so a zero direction component gives an infinity. With a[k] strictly
        // between the slab faces, lo and hi become -inf and +inf and leave t0 and t1 unchanged.
        // With a[k] outside, both have the same sign, for example both +inf, which forces t0 > t1.
        // Only a[k] lying exactly on a face gives 0 * inf = NaN, which the next test catches.
        double lo = (b.lo[k] - a[k]) * inv[k];
        double hi = (b.hi[k] - a[k]) * inv[k];
        if (std::isnan(lo) || std::isnan(hi)) {
            // Parallel to the slab and on its edge: inside when within.
            if (a[k] < b.lo[k] || a[k] > b.hi[k]) {
                return false;
            }
            continue;
        }
        // A negative direction component reaches hi before lo.
        if (lo > hi) {
            std::swap(lo, hi);
        }
        t0 = std::max(t0, lo);
        t1 = std::min(t1, hi);
    }
    // Equal ends still count, so a segment that touches the box at a single point is still
    // visited.
    return t0 <= t1;
}

} // namespace

// Structural, detail and mover brushes block light; every other role lets it through.
bool stops_light(BrushRole role)
{
    return role == BrushRole::STRUCTURAL || role == BrushRole::DETAIL || role == BrushRole::MOVER;
}

LightTracer::LightTracer(const LevelModel& level, const std::function<bool(const LevelBrush&)>& stops)
{
    for (size_t i = 0; i < level.brushes.size(); ++i) {
        const LevelBrush& b = level.brushes[i];
        if (!stops(b)) {
            continue;
        }
        const std::vector<Plane> planes = brush_planes(b);
        Box bounds = empty_bounds();
        for (const Winding& w : windings_of_planes(planes)) {
            add_bounds(bounds, w);
        }
        // Skips a brush whose windings left its box with no extent on the first axis, so
        // degenerate brushes never enter the tree. The negated test also skips a NaN bound.
        if (!(bounds.lo[0] <= bounds.hi[0])) {
            continue;
        }
        // The solid records where its planes will start in planes_ (the current size) and how many
        // there are. brush keeps the index in level.brushes that queries report back, because
        // build later reorders solids_.
        solids_.push_back({bounds, static_cast<uint32_t>(planes_.size()), static_cast<uint32_t>(planes.size()),
                           static_cast<int>(i)});
        planes_.insert(planes_.end(), planes.begin(), planes.end());
    }
    if (!solids_.empty()) {
        // With no solids nodes_ stays empty, and walk returns at once.
        build(0, static_cast<uint32_t>(solids_.size()));
    }
}

// Builds the subtree over solids_[first, first + count) and returns its node's index. The node is
// pushed before its children, so the left child, built first, always lands at at + 1. Only the
// right child's index has to be stored.
uint32_t LightTracer::build(const uint32_t first, const uint32_t count)
{
    const uint32_t at = static_cast<uint32_t>(nodes_.size());
    // nodes_ may reallocate during the recursion below, so the node is always reached by index,
    // never by a held reference.
    nodes_.push_back({});
    Box bounds = solids_[first].bounds;
    Box centres{};
    centres.lo = centres.hi = solids_[first].bounds.lo;
    for (uint32_t i = first; i < first + count; ++i) {
        const Box& b = solids_[i].bounds;
        for (size_t k = 0; k < 3; ++k) {
            bounds.lo[k] = std::min(bounds.lo[k], b.lo[k]);
            bounds.hi[k] = std::max(bounds.hi[k], b.hi[k]);
            // lo + hi is twice the centre. Both the spread comparison and the ordering are
            // unchanged by the factor of two, so no division is needed.
            const double c = b.lo[k] + b.hi[k];
            centres.lo[k] = i == first ? c : std::min(centres.lo[k], c);
            centres.hi[k] = i == first ? c : std::max(centres.hi[k], c);
        }
    }
    nodes_[at].bounds = bounds;
    if (count <= LEAF_MOST) {
        nodes_[at].first = first;
        nodes_[at].count = count;
        return at;
    }
    // Splits on the axis where the doubled centres spread widest. For example, spreads of 40, 10
    // and 200 on x, y and z choose z.
    size_t axis = 0;
    for (size_t k = 1; k < 3; ++k) {
        if (centres.hi[k] - centres.lo[k] > centres.hi[axis] - centres.lo[axis]) {
            axis = k;
        }
    }
    // count 9 gives a left half of 4 and a right half of 5. Since count exceeds LEAF_MOST here,
    // both halves are nonempty. nth_element leaves every solid of the left half at or below every
    // solid of the right half along the axis.
    const uint32_t half = count / 2;
    // Ties broken by brush order, so that the tree is the same on every run.
    std::nth_element(solids_.begin() + first, solids_.begin() + first + half, solids_.begin() + first + count,
                     [axis](const Solid& a, const Solid& b) {
                         const double ca = a.bounds.lo[axis] + a.bounds.hi[axis];
                         const double cb = b.bounds.lo[axis] + b.bounds.hi[axis];
                         return ca < cb || (ca == cb && a.brush < b.brush);
                     });
    // The left subtree is built first, so it occupies at + 1 onward.
    build(first, half);
    const uint32_t second = build(first + half, count - half);
    // For an inner node, first holds the right child, and a count of 0 marks the node as inner.
    nodes_[at].first = second;
    nodes_[at].count = 0;
    return at;
}

template <class Visit>
void LightTracer::walk(const Vec3& a, const Vec3& d, double end, const Visit& visit) const
{
    if (nodes_.empty()) {
        return;
    }
    // Zero components become infinities, which box_span handles.
    const Vec3 inv{1.0 / d[0], 1.0 / d[1], 1.0 / d[2]};
    // Each pop pushes at most two children, one of which is popped next. The stack therefore holds
    // at most one waiting sibling per tree level.
    uint32_t stack[64];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& n = nodes_[stack[--top]];
        double t0 = 0.0;
        double t1 = 0.0;
        // A node is tested against the current end, which may have shrunk since the node was
        // pushed. Subtrees lying past a nearer hit are dropped.
        if (!box_span(n.bounds, a, inv, end, t0, t1)) {
            continue;
        }
        if (n.count > 0) {
            for (uint32_t i = n.first; i < n.first + n.count; ++i) {
                // The callback returns the segment's new end. first_hit shortens it, and any
                // negative value, such as blocked's -1, ends the whole walk.
                end = visit(i, end);
                if (end < 0.0) {
                    return;
                }
            }
            continue;
        }
        // The left child immediately follows its parent in nodes_, so its index is the parent's
        // index plus one.
        const uint32_t left = static_cast<uint32_t>(&n - nodes_.data()) + 1;
        const uint32_t right = n.first;
        double l0 = 0.0;
        double l1 = 0.0;
        double r0 = 0.0;
        double r1 = 0.0;
        const bool hit_left = box_span(nodes_[left].bounds, a, inv, end, l0, l1);
        const bool hit_right = box_span(nodes_[right].bounds, a, inv, end, r0, r1);
        // The nearer child is pushed last, so that it is walked first.
        if (hit_left && hit_right) {
            // The child with the smaller entry t is pushed second so it is popped first; on a tie
            // the left child goes first.
            stack[top++] = l0 <= r0 ? right : left;
            stack[top++] = l0 <= r0 ? left : right;
        } else if (hit_left) {
            stack[top++] = left;
        } else if (hit_right) {
            stack[top++] = right;
        }
    }
}

// Points inside a solid have dot(normal, x) - dist <= 0 for every plane. The segment a + t d, with
// t from 0 to 1, is narrowed plane by plane to the part inside. face is the plane that last raised
// enter, and stays -1 when a already lies inside every entering plane.
bool LightTracer::clip(const Solid& s, const Vec3& a, const Vec3& d, double& enter, double& leave, int& face) const
{
    enter = 0.0;
    leave = 1.0;
    face = -1;
    // The loop stops as soon as the interval is empty.
    for (uint32_t p = 0; p < s.plane_count && enter < leave; ++p) {
        const Plane& pl = planes_[s.first_plane + p];
        const double start = dot(pl.normal, a) - pl.dist;
        const double rate = dot(pl.normal, d);
        // A ray that runs in a face's plane counts as inside it: where two
        // brushes meet on that plane it runs through the solid.
        if (rate == 0.0) {
            // Parallel and outside this plane, the segment can never be inside the solid.
            if (start > 0.0) {
                return false;
            }
            continue;
        }
        // For example, start 5 and rate -10 give t = 0.5, so the segment crosses the plane halfway
        // along.
        const double t = -start / rate;
        // A negative rate moves the point toward the inside, so the plane is entered. If a already
        // lies inside it, t is negative and enter stays at 0.
        if (rate < 0.0) {
            if (t > enter) {
                enter = t;
                face = static_cast<int>(p);
            }
        } else {
            leave = std::min(leave, t);
        }
    }
    // The strict test means a segment that only touches the solid, with enter equal to leave, is
    // not inside it.
    return enter < leave;
}

bool LightTracer::blocked(const Vec3& a, const Vec3& b) const
{
    const Vec3 d = sub(b, a);
    const double len = length(d);
    if (len <= 0.0) {
        return false;
    }
    // margin turns SHADOW_EPSILON into t units. For a length of 100 it is 0.0001, so the ray must
    // run more than 0.01 units through a brush to be stopped.
    const double margin = SHADOW_EPSILON / len;
    bool stopped = false;
    walk(a, d, 1.0, [&](uint32_t i, double end) {
        double enter = 0.0;
        double leave = 0.0;
        int face = -1;
        if (clip(solids_[i], a, d, enter, leave, face) && leave - enter > margin) {
            stopped = true;
            // Any one blocker decides the answer, so the walk ends at the first.
            return -1.0;
        }
        return end;
    });
    return stopped;
}

bool LightTracer::first_hit(const Vec3& from, const Vec3& direction, const double reach, Hit& hit) const
{
    // Scaling by reach makes t = 1 the end of the reach.
    const Vec3 d = scale(direction, reach);
    const double margin = SHADOW_EPSILON / reach;
    double best = std::numeric_limits<double>::infinity();
    walk(from, d, 1.0, [&](uint32_t i, double end) {
        double enter = 0.0;
        double leave = 0.0;
        int face = -1;
        const Solid& s = solids_[i];
        if (clip(s, from, d, enter, leave, face) && leave - enter > margin &&
            (enter < best || (enter == best && s.brush < hit.brush))) {
            best = enter;
            hit.brush = s.brush;
            hit.face = face;
            // For example, enter 0.25 with a reach of 200 gives a distance of 50.
            hit.distance = enter * reach;
            // Shortening the segment prunes farther subtrees. A brush entered at the same t can
            // still be tested and win the tie.
            return std::min(end, enter + margin);
        }
        return end;
    });
    return best < std::numeric_limits<double>::infinity();
}

void LightTracer::holding(const Vec3& p, std::vector<int>& out) const
{
    out.clear();
    // A tiny direction with no zero component makes the segment nearly the point p without
    // infinite inverses. Only boxes around p are visited.
    const Vec3 d{1e-9, 1e-9, 1e-9};
    walk(p, d, 1.0, [&](uint32_t i, double end) {
        const Solid& s = solids_[i];
        bool in = true;
        for (uint32_t q = 0; q < s.plane_count && in; ++q) {
            const Plane& pl = planes_[s.first_plane + q];
            in = dot(pl.normal, p) - pl.dist < -SHADOW_EPSILON;
        }
        if (in) {
            out.push_back(s.brush);
        }
        return end;
    });
    // Sorting puts the brushes in brush order, because the walk visits them in tree order.
    std::sort(out.begin(), out.end());
}

bool LightTracer::inside(const Vec3& p) const
{
    std::vector<int> held;
    holding(p, held);
    return !held.empty();
}

std::pair<int, int> LightTracer::face_at(const Vec3& p, const Plane& plane) const
{
    // HAIR is the distance within which p counts as on a plane.
    constexpr double HAIR = 0.05;
    std::pair<int, int> best{-1, -1};
    const Vec3 d{1e-9, 1e-9, 1e-9};
    walk(p, d, 1.0, [&](uint32_t i, double end) {
        const Solid& s = solids_[i];
        int on = -1;
        bool within = true;
        for (uint32_t q = 0; q < s.plane_count && within; ++q) {
            const Plane& pl = planes_[s.first_plane + q];
            const double dist = dot(pl.normal, p) - pl.dist;
            // A plane within HAIR of p whose normal is nearly parallel to plane's (cosine above
            // 0.999) is taken as the face. If several match, the last one in the brush's order is
            // kept. p may lie at most HAIR outside every other plane.
            if (std::fabs(dist) <= HAIR && dot(pl.normal, plane.normal) > 0.999) {
                on = static_cast<int>(q);
            } else {
                within = dist <= HAIR;
            }
        }
        // The lowest brush index wins; the result stays {-1, -1} when no brush qualifies.
        if (within && on >= 0 && (best.first < 0 || s.brush < best.first)) {
            best = {s.brush, on};
        }
        return end;
    });
    return best;
}

} // namespace mapgen

/*
 * Builds a tree of boxes over the brushes that stop light and answers segment, ray and point
 * queries on it for the light baker. light_brushes finds each brush's planes and box once. The
 * constructor copies the kept, non-empty brushes into solids_ and packs their planes into planes_.
 * build then reorders solids_ and fills nodes_ depth-first, with each inner node's first child
 * stored right after it. walk runs every ray query: it slab-tests boxes, goes down the nearer
 * child first, and lets a visitor shorten the segment; blocked, first_hit and face_at are such
 * visitors, while near_box and inside test points against solids near a box.
 */
#include "tools/mapgen/light/light_tracer.h"

#include "tools/mapgen/geometry/brush_geometry.h"
#include "tools/mapgen/hulls/hull_brushes.h"
#include "tools/mapgen/geometry/vec3.h"
#include "tools/mapgen/common/worker_pool.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mapgen {

namespace {

// A point this far inside every plane of a brush is inside it; a ray must
// run this far through a brush to be stopped, so that light grazing a face
// or passing an edge where two brushes meet still arrives.
constexpr double SHADOW_EPSILON = 0.01;
// A node of at most this many solids becomes a leaf when no split beats keeping it whole; larger
// nodes are always split.
constexpr uint32_t LEAF_MOST = 4;
// Boxes of centres the surface-area split sorts the solids into, and the
// depth past which the tree halves at the median instead (so that the walk's
// stack of LIGHT_STACK entries always holds it).
constexpr int SPLIT_BINS = 16;
constexpr int SPLIT_DEPTH_MOST = 48;
constexpr int LIGHT_STACK = 96;

// Half the box's surface area; the factor of two cancels, because costs are only compared with
// each other.
double area(const Box& b)
{
    const double x = b.hi[0] - b.lo[0];
    const double y = b.hi[1] - b.lo[1];
    const double z = b.hi[2] - b.lo[2];
    return x * y + y * z + z * x;
}

void grow(Box& b, const Box& by)
{
    for (size_t k = 0; k < 3; ++k) {
        b.lo[k] = std::min(b.lo[k], by.lo[k]);
        b.hi[k] = std::max(b.hi[k], by.hi[k]);
    }
}

} // namespace

bool stops_light(BrushRole role)
{
    // Every other role lets light through.
    return role == BrushRole::STRUCTURAL || role == BrushRole::DETAIL || role == BrushRole::MOVER;
}

LightBrushes light_brushes(const LevelModel& level, WorkerPool& pool)
{
    LightBrushes out;
    out.planes.resize(level.brushes.size());
    out.bounds.resize(level.brushes.size());
    // Each brush fills only its own pre-sized slot, so the workers share no writes.
    pool.run(level.brushes.size(), [&](size_t i) {
        out.planes[i] = brush_planes(level.brushes[i]);
        Box bounds = empty_bounds();
        for (const Winding& w : windings_of_planes(out.planes[i])) {
            add_bounds(bounds, w);
        }
        out.bounds[i] = bounds;
    });
    return out;
}

LightTracer::LightTracer(const LightBrushes& brushes, const std::function<bool(size_t)>& keep, const Split split)
    : split_(split)
{
    for (size_t i = 0; i < brushes.planes.size(); ++i) {
        const Box& bounds = brushes.bounds[i];
        // Skips brushes that keep rejects and brushes whose box has lo above hi (or NaN), which
        // hold nothing.
        if (!keep(i) || !(bounds.lo[0] <= bounds.hi[0])) {
            continue;
        }
        const std::vector<Plane>& planes = brushes.planes[i];
        // A Solid keeps where its planes start in planes_ and how many there are; solids stay in
        // brush order until build reorders them.
        solids_.push_back({bounds, static_cast<uint32_t>(planes_.size()), static_cast<uint32_t>(planes.size()),
                           static_cast<int>(i)});
        planes_.insert(planes_.end(), planes.begin(), planes.end());
    }
    if (!solids_.empty()) {
        // A binary tree over n solids with leaves of one or more has at most 2n - 1 nodes.
        nodes_.reserve(2 * solids_.size());
        build(0, static_cast<uint32_t>(solids_.size()), 0);
    }
}

// With Split::SURFACE each node is split where the boxes of its two halves,
// weighed by the solids they hold, have the least surface: a ray meets a
// box about in proportion to its surface, so the rays meet the fewest
// solids. Otherwise, and past SPLIT_DEPTH_MOST, it is halved at the median
// of the widest spread of the solids' centres.
void LightTracer::build(const uint32_t first, const uint32_t count, const int depth)
{
    const uint32_t at = static_cast<uint32_t>(nodes_.size());
    // The node is pushed before its subtree, so its first child lands at at + 1.
    nodes_.push_back({});
    Box bounds = solids_[first].bounds;
    Box centres{};
    centres.lo = centres.hi = solids_[first].bounds.lo;
    for (uint32_t i = first; i < first + count; ++i) {
        const Box& b = solids_[i].bounds;
        grow(bounds, b);
        for (size_t k = 0; k < 3; ++k) {
            // This is twice the centre, which is enough, because bins only compare centres with
            // one another: a box from 0 to 4 gives 4.
            const double c = b.lo[k] + b.hi[k];
            centres.lo[k] = i == first ? c : std::min(centres.lo[k], c);
            centres.hi[k] = i == first ? c : std::max(centres.hi[k], c);
        }
    }
    nodes_[at].bounds = bounds;
    const auto leaf = [&]() {
        nodes_[at].first = first;
        nodes_[at].count = count;
    };
    // A single solid is always a leaf.
    if (count == 1) {
        leaf();
        return;
    }
    const auto centre = [](const Solid& s, size_t axis) { return s.bounds.lo[axis] + s.bounds.hi[axis]; };
    const auto bin_of = [&](const Solid& s, size_t axis) {
        const double extent = centres.hi[axis] - centres.lo[axis];
        // With centres spread from 0 to 32, a centre of 20 gives 16*20/32 = 10. The highest centre
        // gives 16, which the clamp turns into 15.
        const int b = static_cast<int>(SPLIT_BINS * (centre(s, axis) - centres.lo[axis]) / extent);
        return std::clamp(b, 0, SPLIT_BINS - 1);
    };
    // The best split: axis and the first bin of the upper side; none: -1.
    int best_axis = -1;
    int best_bin = 0;
    // The cost of not splitting; a split must cost less, unless the node is too big to be a leaf.
    double best_cost = static_cast<double>(count) * area(bounds);
    if (split_ == Split::SURFACE && depth < SPLIT_DEPTH_MOST) {
        for (size_t axis = 0; axis < 3; ++axis) {
            // A flat axis cannot part the solids, and skipping it keeps extent in bin_of above
            // zero.
            if (!(centres.hi[axis] > centres.lo[axis])) {
                continue;
            }
            Box boxes[SPLIT_BINS];
            uint32_t counts[SPLIT_BINS] = {};
            for (Box& b : boxes) {
                b = empty_bounds();
            }
            for (uint32_t i = first; i < first + count; ++i) {
                const int b = bin_of(solids_[i], axis);
                grow(boxes[b], solids_[i].bounds);
                ++counts[b];
            }
            // The lower sides' costs from the left, then the upper sides' from the right.
            double lower[SPLIT_BINS] = {};
            Box running = empty_bounds();
            uint32_t n = 0;
            for (int b = 0; b + 1 < SPLIT_BINS; ++b) {
                grow(running, boxes[b]);
                n += counts[b];
                // lower[b] is the cost of bins 0..b taken as one side; an empty prefix costs 0.
                lower[b] = n > 0 ? n * area(running) : 0.0;
            }
            running = empty_bounds();
            n = 0;
            for (int b = SPLIT_BINS - 1; b > 0; --b) {
                grow(running, boxes[b]);
                n += counts[b];
                // Splits that leave one side empty are skipped.
                if (n == 0 || n == count) {
                    continue;
                }
                // The upper side starts at bin b, so the lower side is bins 0..b-1.
                const double cost = lower[b - 1] + n * area(running);
                // A node above LEAF_MOST takes the first valid split even when it costs more than
                // its best_cost, since it cannot become a leaf.
                if (cost < best_cost || (best_axis < 0 && count > LEAF_MOST)) {
                    best_cost = cost;
                    best_axis = static_cast<int>(axis);
                    best_bin = b;
                }
            }
        }
    }
    // Falls through to the median when there is no surface split but there are more than LEAF_MOST
    // solids: past the depth limit, under Split::MEDIAN, or when all centres coincide.
    if (best_axis < 0 && count <= LEAF_MOST) {
        leaf();
        return;
    }
    uint32_t half = 0;
    if (best_axis >= 0) {
        // In brush order on each side, so that the tree is the same on every run.
        const size_t axis = static_cast<size_t>(best_axis);
        const auto mid = std::stable_partition(solids_.begin() + first, solids_.begin() + first + count,
                                               [&](const Solid& s) { return bin_of(s, axis) < best_bin; });
        half = static_cast<uint32_t>(mid - (solids_.begin() + first));
    } else {
        size_t axis = 0;
        for (size_t k = 1; k < 3; ++k) {
            if (centres.hi[k] - centres.lo[k] > centres.hi[axis] - centres.lo[axis]) {
                axis = k;
            }
        }
        // An odd count puts the extra solid on the upper side: 5 gives 2 and 3.
        half = count / 2;
        // Ties broken by brush order, so that the tree is the same on every run.
        std::nth_element(solids_.begin() + first, solids_.begin() + first + half, solids_.begin() + first + count,
                         [&](const Solid& a, const Solid& b) {
                             const double ca = centre(a, axis);
                             const double cb = centre(b, axis);
                             return ca < cb || (ca == cb && a.brush < b.brush);
                         });
    }
    // The lower half is built first, so it directly follows this node; the upper half's index is
    // only known afterwards.
    build(first, half, depth + 1);
    const uint32_t second = static_cast<uint32_t>(nodes_.size());
    build(first + half, count - half, depth + 1);
    nodes_[at].first = second;
    // A count of 0 marks an inner node.
    nodes_[at].count = 0;
}

LightTracer::Ray LightTracer::ray_of(const Vec3& a, const Vec3& d)
{
    Ray r;
    r.a = a;
    for (size_t k = 0; k < 3; ++k) {
        // An exact zero (either sign) marks an axis the ray never moves along; inv is left at 0
        // there and is not used.
        r.along[k] = d[k] == 0.0;
        r.inv[k] = r.along[k] ? 0.0 : 1.0 / d[k];
        r.back[k] = r.inv[k] < 0.0;
    }
    return r;
}

bool LightTracer::span(const Box& b, const Ray& r, double end, double& near)
{
    // The segment is clamped to t in [0, end] before the slabs narrow it.
    double t0 = 0.0;
    double t1 = end;
    for (size_t k = 0; k < 3; ++k) {
        if (r.along[k]) {
            // In the slab's planes: inside when within.
            if (r.a[k] < b.lo[k] || r.a[k] > b.hi[k]) {
                return false;
            }
            continue;
        }
        // back swaps the planes so that lo <= hi: with a = 0, d = 1 and a box from 2 to 4 on that
        // axis, lo = 2 and hi = 4.
        const double lo = ((r.back[k] ? b.hi[k] : b.lo[k]) - r.a[k]) * r.inv[k];
        const double hi = ((r.back[k] ? b.lo[k] : b.hi[k]) - r.a[k]) * r.inv[k];
        t0 = std::max(t0, lo);
        t1 = std::min(t1, hi);
    }
    near = t0;
    return t0 <= t1;
}

template <bool OwnBoxes, class Visit>
void LightTracer::walk(const Vec3& a, const Vec3& d, double end, const Visit& visit) const
{
    const Ray r = ray_of(a, d);
    double near = 0.0;
    if (nodes_.empty() || !span(nodes_[0].bounds, r, end, near)) {
        return;
    }
    // Subtrees put by with where the segment enters them: one the segment
    // has since been cut short of is passed over.
    struct Later {
        uint32_t node;
        double near;
    };
    Later stack[LIGHT_STACK];
    int top = 0;
    uint32_t at = 0;
    for (;;) {
        const Node& n = nodes_[at];
        if (n.count > 0) {
            for (uint32_t i = n.first; i < n.first + n.count; ++i) {
                // A leaf with one solid has that solid's box, which has already been met, so only
                // larger leaves test each box.
                if (OwnBoxes && n.count > 1 && !span(solids_[i].bounds, r, end, near)) {
                    continue;
                }
                // A smaller end narrows every later span test.
                end = visit(i, end);
                if (end < 0.0) {
                    return;
                }
            }
        } else {
            const uint32_t left = at + 1;
            const uint32_t right = n.first;
            double l0 = 0.0;
            double r0 = 0.0;
            const bool hit_left = span(nodes_[left].bounds, r, end, l0);
            const bool hit_right = span(nodes_[right].bounds, r, end, r0);
            // The nearer child first, the other put by.
            if (hit_left && hit_right) {
                // The farther child is put by together with its entry t.
                stack[top++] = l0 <= r0 ? Later{right, r0} : Later{left, l0};
                at = l0 <= r0 ? left : right;
                continue;
            }
            if (hit_left || hit_right) {
                at = hit_left ? left : right;
                continue;
            }
        }
        for (;;) {
            if (top == 0) {
                return;
            }
            const Later& later = stack[--top];
            // Skips subtrees that the segment now ends before.
            if (later.near <= end) {
                at = later.node;
                break;
            }
        }
    }
}

// Clips the segment by each plane in turn: enter is the largest t of a plane crossed going in
// (rate < 0), leave the smallest going out. When a starts inside every plane, all entering t are
// below 0, so face stays -1.
bool LightTracer::clip(const Solid& s, const Vec3& a, const Vec3& d, double& enter, double& leave, int& face) const
{
    enter = 0.0;
    leave = 1.0;
    face = -1;
    for (uint32_t p = 0; p < s.plane_count && enter < leave; ++p) {
        const Plane& pl = planes_[s.first_plane + p];
        const double start = dot(pl.normal, a) - pl.dist;
        const double rate = dot(pl.normal, d);
        // A ray that runs in a face's plane counts as inside it: where two
        // brushes meet on that plane it runs through the solid.
        if (rate == 0.0) {
            if (start > 0.0) {
                // The segment runs parallel to the plane and outside it, so it never meets the
                // solid.
                return false;
            }
            continue;
        }
        // start + t * rate reaches zero at this t.
        const double t = -start / rate;
        if (rate < 0.0) {
            if (t > enter) {
                enter = t;
                face = static_cast<int>(p);
            }
        } else {
            leave = std::min(leave, t);
        }
    }
    return enter < leave;
}

bool LightTracer::blocked(const Vec3& a, const Vec3& b) const
{
    const Vec3 d = sub(b, a);
    const double len = length(d);
    // A zero-length segment is never blocked.
    if (len <= 0.0) {
        return false;
    }
    // Turns SHADOW_EPSILON into units of t: for a segment 200 long this is 0.00005, so the segment
    // must run more than 0.01 units inside a solid.
    const double margin = SHADOW_EPSILON / len;
    bool stopped = false;
    walk<true>(a, d, 1.0, [&](uint32_t i, double end) {
        double enter = 0.0;
        double leave = 0.0;
        int face = -1;
        if (clip(solids_[i], a, d, enter, leave, face) && leave - enter > margin) {
            stopped = true;
            // A negative end stops the walk at the first blocker.
            return -1.0;
        }
        return end;
    });
    return stopped;
}

bool LightTracer::first_hit(const Vec3& from, const Vec3& direction, const double reach, Hit& hit) const
{
    // Scaling by reach makes t in [0,1] stand for distance t * reach.
    const Vec3 d = scale(direction, reach);
    const double margin = SHADOW_EPSILON / reach;
    double best = std::numeric_limits<double>::infinity();
    walk<true>(from, d, 1.0, [&](uint32_t i, double end) {
        double enter = 0.0;
        double leave = 0.0;
        int face = -1;
        const Solid& s = solids_[i];
        if (clip(s, from, d, enter, leave, face) && leave - enter > margin &&
            (enter < best || (enter == best && s.brush < hit.brush))) {
            best = enter;
            hit.brush = s.brush;
            hit.face = face;
            hit.distance = enter * reach;
            // Cuts the segment just past this entry, so farther subtrees are skipped while entries
            // within the margin can still win a tie.
            return std::min(end, enter + margin);
        }
        return end;
    });
    // hit is written only when something is found.
    return best < std::numeric_limits<double>::infinity();
}

bool LightTracer::deep_inside(const Solid& s, const Vec3& p) const
{
    for (uint32_t q = 0; q < s.plane_count; ++q) {
        const Plane& pl = planes_[s.first_plane + q];
        // The negation also rejects a NaN distance.
        if (!(dot(pl.normal, p) - pl.dist < -SHADOW_EPSILON)) {
            return false;
        }
    }
    return true;
}

void LightTracer::near_box(const Box& box, std::vector<uint32_t>& near) const
{
    near.clear();
    const auto meets = [&box](const Box& b) {
        for (size_t k = 0; k < 3; ++k) {
            if (b.lo[k] > box.hi[k] || b.hi[k] < box.lo[k]) {
                return false;
            }
        }
        return true;
    };
    if (nodes_.empty()) {
        return;
    }
    uint32_t stack[LIGHT_STACK];
    int top = 0;
    // The stack starts with the root; boxes that merely touch count as meeting.
    stack[top++] = 0;
    while (top > 0) {
        const Node& n = nodes_[stack[--top]];
        if (!meets(n.bounds)) {
            continue;
        }
        if (n.count > 0) {
            for (uint32_t i = n.first; i < n.first + n.count; ++i) {
                if (meets(solids_[i].bounds)) {
                    near.push_back(i);
                }
            }
            continue;
        }
        // The second child is pushed first, so the first child (node index + 1) is popped and
        // visited first.
        stack[top++] = n.first;
        stack[top++] = static_cast<uint32_t>(&n - nodes_.data()) + 1;
    }
}

bool LightTracer::inside(const Vec3& p, const std::vector<uint32_t>& near) const
{
    return std::any_of(near.begin(), near.end(), [&](uint32_t i) { return deep_inside(solids_[i], p); });
}

std::pair<int, int> LightTracer::face_at(const Vec3& p, const Plane& plane) const
{
    constexpr double HAIR = 0.05;
    std::pair<int, int> best{-1, -1};
    // A tiny, non-zero step makes the segment nearly the point p itself, with no axis flagged
    // along; walk<false> then visits every solid of every leaf whose box holds p.
    const Vec3 d{1e-9, 1e-9, 1e-9};
    walk<false>(p, d, 1.0, [&](uint32_t i, double end) {
        const Solid& s = solids_[i];
        int on = -1;
        bool within = true;
        for (uint32_t q = 0; q < s.plane_count && within; ++q) {
            const Plane& pl = planes_[s.first_plane + q];
            const double dist = dot(pl.normal, p) - pl.dist;
            // The plane must be within HAIR of p and have a normal whose dot product with the
            // given normal exceeds 0.999, about 2.6 degrees apart; if several match, the last one
            // found is kept.
            if (std::fabs(dist) <= HAIR && dot(pl.normal, plane.normal) > 0.999) {
                on = static_cast<int>(q);
            } else {
                // Any other plane that p lies more than HAIR outside rules the solid out.
                within = dist <= HAIR;
            }
        }
        if (within && on >= 0 && (best.first < 0 || s.brush < best.first)) {
            best = {s.brush, on};
        }
        return end;
    });
    return best;
}

} // namespace mapgen

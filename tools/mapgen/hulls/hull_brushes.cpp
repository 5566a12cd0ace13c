/*
 * Turns a level brush's face planes into a collision shape and grows that shape by a hull box.
 * brush_shape snaps the faces and keeps only those that bound the brush, gathering their corners
 * and bounds, then adds axis and edge bevels. grown_by pushes every plane out by the box's reach
 * and widens the bounds, so one shape can serve several hulls. hull_brushes and volume_brushes
 * pick brushes by volume_model and run this pipeline on a WorkerPool. Each result goes into a slot
 * fixed before the workers start, so the output keeps the level's order.
 */
#include "tools/mapgen/hulls/hull_brushes.h"

#include "tools/mapgen/geometry/brush_geometry.h"
#include "tools/mapgen/geometry/plane_table.h"
#include "tools/mapgen/geometry/vec3.h"
#include "tools/mapgen/common/worker_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mapgen {

namespace {

// Fewer brushes than this grow on the caller's thread alone.
constexpr size_t GROWN_ALONE_BELOW = 256;

// Corners this far in front of a candidate bevel still let it touch the brush.
constexpr double BEVEL_EPSILON = 0.01;

double reach(const Vec3& n, const std::array<double, 3>& hull)
{
    // The farthest a box of half sizes hull reaches along n: for n = (0.6, 0, 0.8) and hull (16,
    // 16, 24), this is 9.6 + 0 + 19.2 = 28.8.
    return std::fabs(n[0]) * hull[0] + std::fabs(n[1]) * hull[1] + std::fabs(n[2]) * hull[2];
}

bool axial(const Vec3& n)
{
    int zero = 0;
    for (const double c : n) {
        zero += c == 0.0 ? 1 : 0;
    }
    // Exactly two zero components means the normal lies along one axis, which the bounds bevels
    // already cover.
    return zero == 2;
}

bool has_normal(const std::vector<Plane>& planes, const Vec3& n)
{
    // Only a near-equal direction counts; an opposite normal, with a dot near -1, does not.
    return std::any_of(planes.begin(), planes.end(),
                       [&n](const Plane& p) { return dot(p.normal, n) > 1.0 - NORMAL_EPSILON; });
}

// The plane through the corner a, facing n, when the whole brush lies behind it.
void add_bevel(std::vector<Plane>& planes, const std::vector<Vec3>& corners, const Vec3& n, const Vec3& a)
{
    // The bevel is rejected when any corner lies more than BEVEL_EPSILON in front, since the plane
    // would then cut into the brush; a normal already present is not added twice.
    const double d = dot(n, a);
    for (const Vec3& c : corners) {
        if (dot(n, c) > d + BEVEL_EPSILON) {
            return;
        }
    }
    if (!has_normal(planes, n)) {
        planes.push_back({n, d});
    }
}

} // namespace

HullBrush brush_shape(const std::vector<Plane>& faces)
{
    HullBrush out;
    std::vector<Plane> snapped;
    for (const Plane& f : faces) {
        snapped.push_back(snap_plane(f));
    }
    // A face whose winding comes back empty does not bound the brush, so it is dropped along with
    // its plane; planes, corners and bounds come only from faces that touch the brush.
    const std::vector<Winding> windings = windings_of_planes(snapped);
    Box bounds = empty_bounds();
    for (size_t i = 0; i < windings.size(); ++i) {
        if (!windings[i].empty()) {
            out.planes.push_back(snapped[i]);
            out.corners.insert(out.corners.end(), windings[i].points.begin(), windings[i].points.end());
            add_bounds(bounds, windings[i]);
        }
    }
    // Fewer than four faces cannot enclose space, so the shape comes back with no planes or
    // corners. grown_by returns such a shape unchanged, and hull_brushes and volume_brushes drop
    // it.
    if (out.planes.size() < 4) {
        out.planes.clear();
        out.corners.clear();
        return out;
    }
    // Axis bevels come first so the edge bevels below, which skip axial normals, never duplicate
    // them. For the -x side the distance is -lo: a brush reaching down to x = -32 gives the plane
    // -x = 32.
    for (size_t k = 0; k < 3; ++k) {
        Vec3 n{};
        n[k] = 1.0;
        if (!has_normal(out.planes, n)) {
            out.planes.push_back({n, bounds.hi[k]});
        }
        n[k] = -1.0;
        if (!has_normal(out.planes, n)) {
            out.planes.push_back({n, -bounds.lo[k]});
        }
    }
    for (const Winding& w : windings) {
        for (size_t i = 0; i < w.points.size(); ++i) {
            const Vec3& a = w.points[i];
            const Vec3 along = sub(w.points[(i + 1) % w.points.size()], a);
            if (length(along) < ON_EPSILON) {
                continue;
            }
            // Crossing each edge with each axis gives a normal perpendicular to both; an edge
            // nearly parallel to the axis yields a tiny cross product and is skipped.
            for (size_t k = 0; k < 3; ++k) {
                Vec3 axis{};
                axis[k] = 1.0;
                const Vec3 c = cross(along, axis);
                if (length(c) < 1e-6 * length(along)) {
                    continue;
                }
                const Plane bevel = snap_plane({scale(c, 1.0 / length(c)), 0.0});
                if (axial(bevel.normal)) {
                    continue;
                }
                // Both facings through the edge's first point are tried, and only a facing with
                // every corner behind it is kept.
                add_bevel(out.planes, out.corners, bevel.normal, a);
                add_bevel(out.planes, out.corners, scale(bevel.normal, -1.0), a);
            }
        }
    }
    out.bounds = bounds;
    return out;
}

HullBrush grown_by(HullBrush shape, const std::array<double, 3>& hull)
{
    shape.hull = hull;
    if (shape.planes.empty()) {
        return shape;
    }
    for (Plane& p : shape.planes) {
        // A face at x = 64 grown by a hull of half size 16 moves to x = 80; bevels move the same
        // way, which is why they are added before growing.
        p.dist += reach(p.normal, hull);
    }
    for (size_t k = 0; k < 3; ++k) {
        shape.bounds.lo[k] -= hull[k];
        shape.bounds.hi[k] += hull[k];
    }
    return shape;
}

HullBrush grow_brush(const std::vector<Plane>& faces, const std::array<double, 3>& hull)
{
    return grown_by(brush_shape(faces), hull);
}

std::vector<Plane> brush_planes(const LevelBrush& brush)
{
    std::vector<Plane> planes;
    for (const LevelFace& f : brush.faces) {
        planes.push_back(f.plane);
    }
    return planes;
}

int volume_model(const LevelBrush& brush)
{
    switch (brush.role) {
    case BrushRole::STRUCTURAL:
    case BrushRole::DETAIL:
    case BrushRole::CLIP:
    case BrushRole::LIQUID:
    case BrushRole::TRIGGER:
        return 0;
    case BrushRole::MOVER:
        // Mover m belongs to model m + 1. A negative mover index yields -1, as an illusionary
        // brush does, and volume_brushes skips -1.
        return brush.mover >= 0 ? brush.mover + 1 : -1;
    case BrushRole::ILLUSIONARY:
        break;
    }
    return -1;
}

namespace {

// The items whose brushes enclose something, in order.
template <typename T>
void keep_solid(std::vector<T>& items, const std::vector<uint8_t>& solid)
{
    // Compacts in place while keeping order: each kept item moves down to the next free slot, and
    // a self-move is skipped. solid must hold at least as many entries as items.
    size_t kept = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (solid[i] != 0) {
            if (kept != i) {
                items[kept] = std::move(items[i]);
            }
            ++kept;
        }
    }
    items.resize(kept);
}

HullBrush shape_of(const LevelBrush& b)
{
    HullBrush shape = brush_shape(brush_planes(b));
    shape.contents = b.contents;
    // Trigger brushes become zones, whose contents are read as their trigger number.
    shape.zone = b.role == BrushRole::TRIGGER;
    return shape;
}

} // namespace

std::vector<HullBrush> hull_brushes(const LevelModel& level, int model, const std::array<double, 3>& hull)
{
    // These are brush indices of the model in level order; grown[i] below belongs to members[i],
    // whichever worker fills it.
    std::vector<size_t> members;
    for (size_t b = 0; b < level.brushes.size(); ++b) {
        if (volume_model(level.brushes[b]) == model) {
            members.push_back(b);
        }
    }
    // Each brush grows alone: on the workers, kept in the level's order.
    std::vector<HullBrush> grown(members.size());
    // The pool gets a count of 1 when there are fewer than GROWN_ALONE_BELOW members; the ranges
    // of 64 are handed out either way.
    WorkerPool pool(members.size() < GROWN_ALONE_BELOW ? 1 : 0);
    pool.run_ranges(members.size(), 64, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            grown[i] = grown_by(shape_of(level.brushes[members[i]]), hull);
        }
    });
    // Brushes that enclose nothing drop out here, after the workers, so the remaining brushes keep
    // their order.
    std::erase_if(grown, [](const HullBrush& b) { return b.planes.empty(); });
    return grown;
}

VolumeBrushes volume_brushes(const LevelModel& level, size_t models, const std::vector<std::array<double, 3>>& hulls)
{
    // Each brush's place among its model's, in the level's order.
    constexpr size_t NONE = SIZE_MAX;
    // Places are filled on one thread before the workers start, so each brush's slot is fixed:
    // with models 2 and brushes of models 0, 1, 0, the places are 0, 0, 1. Brushes of model -1, or
    // of a model at or above models, stay NONE.
    std::vector<size_t> place(level.brushes.size(), NONE);
    std::vector<size_t> counts(models, 0);
    for (size_t b = 0; b < level.brushes.size(); ++b) {
        const int model = volume_model(level.brushes[b]);
        if (model >= 0 && static_cast<size_t>(model) < models) {
            place[b] = counts[static_cast<size_t>(model)]++;
        }
    }
    VolumeBrushes out;
    out.models = models;
    // There is one list per hull and model: with 2 models and 3 hulls there are 6 lists, and list
    // 5 is hull 2, model 1, sized by counts[5 % 2].
    out.grown.resize(hulls.size() * models);
    for (size_t j = 0; j < out.grown.size(); ++j) {
        out.grown[j].resize(counts[j % models]);
    }
    out.middles.resize(models);
    for (size_t m = 0; m < models; ++m) {
        out.middles[m].resize(counts[m]);
    }
    std::vector<Box> bounds(level.brushes.size(), empty_bounds());
    // Whether each model's brushes enclose anything.
    std::vector<std::vector<uint8_t>> solid(models);
    for (size_t m = 0; m < models; ++m) {
        solid[m].resize(counts[m], 0);
    }
    // Every hull's brushes in one job, so that the movers' few brushes do
    // not each wait for a job of their own; each shape is let go on the
    // worker that made it.
    WorkerPool pool;
    // Each worker writes only the slots of its own brushes in solid, middles, bounds and grown.
    pool.run_ranges(level.brushes.size(), 64, [&](size_t begin, size_t end) {
        for (size_t b = begin; b < end; ++b) {
            if (place[b] == NONE) {
                continue;
            }
            HullBrush shape = shape_of(level.brushes[b]);
            if (shape.planes.empty()) {
                continue; // left without planes in the lists, dropped below
            }
            const size_t model = static_cast<size_t>(volume_model(level.brushes[b]));
            solid[model][place[b]] = 1;
            Vec3& middle = out.middles[model][place[b]];
            for (const Vec3& c : shape.corners) {
                for (size_t k = 0; k < 3; ++k) {
                    // Dividing each corner by the count as it is added leaves the mean in middle,
                    // which starts at zero from the resize.
                    middle[k] += c[k] / static_cast<double>(shape.corners.size());
                }
            }
            bounds[b] = shape.bounds;
            // The corners, most of a brush's memory, stay behind: a tree splits by the planes alone.
            shape.corners = {};
            for (size_t h = 0; h + 1 < hulls.size(); ++h) {
                // Every hull but the last grows a copy of the shape; the last hull takes the shape
                // by move, which saves one copy.
                out.grown[h * models + model][place[b]] = grown_by(shape, hulls[h]);
            }
            if (!hulls.empty()) {
                out.grown[(hulls.size() - 1) * models + model][place[b]] = grown_by(std::move(shape), hulls.back());
            }
        }
    });
    out.boxes.assign(models, empty_bounds());
    bool hollow = false; // a brush that encloses nothing
    // Each model's box is the union of its solid brushes' bounds, built on one thread; a model
    // with no solid brush keeps empty_bounds().
    for (size_t b = 0; b < level.brushes.size(); ++b) {
        if (place[b] == NONE) {
            continue;
        }
        const size_t model = static_cast<size_t>(volume_model(level.brushes[b]));
        if (solid[model][place[b]] == 0) {
            hollow = true;
            continue;
        }
        Box& box = out.boxes[model];
        for (size_t k = 0; k < 3; ++k) {
            box.lo[k] = std::min(box.lo[k], bounds[b].lo[k]);
            box.hi[k] = std::max(box.hi[k], bounds[b].hi[k]);
        }
    }
    if (hollow) {
        // Jobs below grown.size() compact the grown lists, each with its model's solid flags. The
        // models jobs after them compact middles, so both stay in the same order.
        pool.run(out.grown.size() + models, [&](size_t j) {
            if (j < out.grown.size()) {
                keep_solid(out.grown[j], solid[j % models]);
            } else {
                keep_solid(out.middles[j - out.grown.size()], solid[j - out.grown.size()]);
            }
        });
    }
    return out;
}

bool inside(const HullBrush& brush, const Vec3& p)
{
    // A distance of zero counts as inside; a brush with no planes holds every point.
    return std::all_of(brush.planes.begin(), brush.planes.end(),
                       [&p](const Plane& pl) { return plane_distance(pl, p) <= 0.0; });
}

std::array<double, 2> extent(const HullBrush& brush, const Vec3& n)
{
    // Needs at least one corner. The corners' span along n is widened at both ends by the hull's
    // reach.
    double lo = dot(n, brush.corners[0]);
    double hi = lo;
    for (const Vec3& c : brush.corners) {
        lo = std::min(lo, dot(n, c));
        hi = std::max(hi, dot(n, c));
    }
    const double r = reach(n, brush.hull);
    return {lo - r, hi + r};
}

} // namespace mapgen

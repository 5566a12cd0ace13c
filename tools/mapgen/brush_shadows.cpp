#include "tools/mapgen/brush_shadows.h"

#include "tools/mapgen/brush_geometry.h"
#include "tools/mapgen/hull_brushes.h"
#include "tools/mapgen/vec3.h"

#include <algorithm>
#include <cmath>

namespace mapgen {

namespace {

// A point this far inside every plane of a brush is inside it; a ray must
// run this far through a brush to be stopped, so that light grazing a face
// or passing an edge where two brushes meet still arrives.
constexpr double SHADOW_EPSILON = 0.01;

bool overlap(const Box& a, const Box& b)
{
    for (size_t k = 0; k < 3; ++k) {
        if (a.hi[k] < b.lo[k] || b.hi[k] < a.lo[k]) {
            return false;
        }
    }
    return true;
}

} // namespace

bool stops_light(BrushRole role)
{
    return role == BrushRole::STRUCTURAL || role == BrushRole::DETAIL || role == BrushRole::MOVER;
}

BrushShadows::BrushShadows(const LevelModel& level)
{
    for (const LevelBrush& b : level.brushes) {
        if (!stops_light(b.role)) {
            continue;
        }
        const std::vector<Plane> planes = brush_planes(b);
        Box bounds = empty_bounds();
        for (const Winding& w : windings_of_planes(planes)) {
            add_bounds(bounds, w);
        }
        if (!(bounds.lo[0] <= bounds.hi[0])) {
            continue;
        }
        brushes_.push_back({bounds, static_cast<uint32_t>(planes_.size()), static_cast<uint32_t>(planes.size())});
        planes_.insert(planes_.end(), planes.begin(), planes.end());
    }
}

std::vector<int> BrushShadows::meeting(const Box& box) const
{
    std::vector<int> out;
    for (size_t i = 0; i < brushes_.size(); ++i) {
        if (overlap(brushes_[i].bounds, box)) {
            out.push_back(static_cast<int>(i));
        }
    }
    return out;
}

bool BrushShadows::stopped(const std::vector<int>& candidates, const Vec3& a, const Vec3& b) const
{
    Box span;
    for (size_t k = 0; k < 3; ++k) {
        span.lo[k] = std::min(a[k], b[k]);
        span.hi[k] = std::max(a[k], b[k]);
    }
    const Vec3 d{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double length = std::sqrt(dot(d, d));
    if (length <= 0.0) {
        return false;
    }
    const double margin = SHADOW_EPSILON / length;
    for (const int i : candidates) {
        const Solid& s = brushes_[static_cast<size_t>(i)];
        if (!overlap(s.bounds, span)) {
            continue;
        }
        // The part of the segment behind every plane.
        double enter = 0.0;
        double leave = 1.0;
        for (uint32_t p = 0; p < s.plane_count && enter < leave; ++p) {
            const Plane& pl = planes_[s.first_plane + p];
            const double start = dot(pl.normal, a) - pl.dist;
            const double rate = dot(pl.normal, d);
            // A ray that runs in a face's plane counts as inside it: where
            // two brushes meet on that plane it runs through the solid.
            if (rate == 0.0) {
                if (start > 0.0) {
                    leave = -1.0;
                }
                continue;
            }
            const double t = -start / rate;
            if (rate < 0.0) {
                enter = std::max(enter, t);
            } else {
                leave = std::min(leave, t);
            }
        }
        if (leave - enter > margin) {
            return true;
        }
    }
    return false;
}

bool BrushShadows::inside(const std::vector<int>& candidates, const Vec3& p) const
{
    for (const int i : candidates) {
        const Solid& s = brushes_[static_cast<size_t>(i)];
        bool in = true;
        for (uint32_t q = 0; q < s.plane_count && in; ++q) {
            const Plane& pl = planes_[s.first_plane + q];
            in = dot(pl.normal, p) - pl.dist < -SHADOW_EPSILON;
        }
        if (in) {
            return true;
        }
    }
    return false;
}

} // namespace mapgen

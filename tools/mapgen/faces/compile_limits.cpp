/*
 * Estimates how many drawn polygons the brushes' faces will be cut into, and rejects the level
 * with a message when that estimate passes POLYGONS_MOST. Each drawn, shown face is measured along
 * its two texture axes, and its pieces along each axis multiply into its count. Clip and trigger
 * brushes, hidden faces and empty windings count nothing.
 */
#include "tools/mapgen/faces/compile_limits.h"

#include "tools/mapgen/geometry/vec3.h"

#include <algorithm>
#include <cmath>

namespace mapgen {

namespace {

// Pieces a face is cut into along one texture axis.
double pieces_along(const Winding& w, const Vec3& axis)
{
    // The face's extent along the axis is the range of its corners' dot products. The caller skips
    // empty windings, so points[0] exists. A span of three times POLYGON_SPAN_MAX gives ceil(6) =
    // 6 pieces, and a span of zero still gives 1.
    double lo = dot(w.points[0], axis);
    double hi = lo;
    for (const Vec3& p : w.points) {
        lo = std::min(lo, dot(p, axis));
        hi = std::max(hi, dot(p, axis));
    }
    // Halving a span until it fits leaves at most twice the span over the limit.
    return std::max(1.0, std::ceil(2.0 * (hi - lo) / POLYGON_SPAN_MAX));
}

bool drawn_role(const BrushRole role)
{
    // Clip and trigger brushes draw nothing, so their faces add no polygons; every other role
    // counts.
    return role != BrushRole::CLIP && role != BrushRole::TRIGGER;
}

} // namespace

double polygons_at_most(const LevelModel& level, const std::vector<std::vector<Winding>>& windings)
{
    double total = 0.0;
    // Both bounds are checked, so a windings table shorter than the brush list leaves the extra
    // brushes uncounted.
    for (size_t b = 0; b < level.brushes.size() && b < windings.size(); ++b) {
        const LevelBrush& brush = level.brushes[b];
        if (!drawn_role(brush.role)) {
            continue;
        }
        for (size_t f = 0; f < brush.faces.size() && f < windings[b].size(); ++f) {
            const Winding& w = windings[b][f];
            if (brush.faces[f].look == FaceLook::HIDDEN || w.points.empty()) {
                continue;
            }
            // A face twice over the limit on both axes counts 4 x 4 = 16 polygons.
            total += pieces_along(w, brush.faces[f].axes.s_axis) * pieces_along(w, brush.faces[f].axes.t_axis);
        }
    }
    return total;
}

bool within_compile_limits(const LevelModel& level, const std::vector<std::vector<Winding>>& windings,
                           std::string& error)
{
    const double polygons = polygons_at_most(level, windings);
    if (polygons > POLYGONS_MOST) {
        // The estimate is truncated to a whole number for the message only; the comparison above
        // uses the double.
        error = "the faces would be cut into about " + std::to_string(static_cast<long long>(polygons)) +
                " polygons, more than the " + std::to_string(static_cast<long long>(POLYGONS_MOST)) +
                " a level may have: make the largest brushes smaller or their textures' scale coarser";
        return false;
    }
    return true;
}

} // namespace mapgen

#pragma once
// Brushes grown by a hull: a point lies inside a grown brush exactly where a
// box of half size `hull` around it meets the brush, so that the physics can
// walk a body's centre through the tree of its hull size. Each face moves
// out by the box's reach along its normal; bevel planes (the brush's bounds
// on each axis, and the planes through an edge along an axis that touch the
// brush there) cut off what moving the faces alone would leave beyond the
// brush's edges, where a box would catch on an edge or stand on air.
#include "tools/mapgen/level_model.h"

#include <array>
#include <cstdint>
#include <vector>

namespace mapgen {

struct HullBrush {
    std::vector<Plane> planes;    // faces moved out, then bevels moved out
    std::vector<Vec3> corners;    // of the brush before it grew
    std::array<double, 3> hull{};
    Box bounds;                   // of the grown brush
    int32_t contents = VOLUME_SOLID; // a solid's or a medium's contents, or a zone's trigger number
    bool zone = false;            // a trigger zone: its leaves list the number and stay what they are
};

// The brush's planes grown by the hull, with its bevels; no planes when the
// brush encloses nothing.
HullBrush grow_brush(const std::vector<Plane>& planes, const std::array<double, 3>& hull);
// What of grow_brush no hull changes: the planes and bevels where the brush
// lies, its corners and bounds. grown_by(brush_shape(p), hull) is
// grow_brush(p, hull), so that a brush's shape is made once for every hull.
HullBrush brush_shape(const std::vector<Plane>& planes);
HullBrush grown_by(HullBrush shape, const std::array<double, 3>& hull);

// The brushes of a volume model that the physics meets (0: the world, i:
// mover i - 1), grown by the hull: solid, detail and clip brushes fill with
// their contents, liquids with their medium, triggers list their number;
// illusionary brushes are left out.
std::vector<HullBrush> hull_brushes(const LevelModel& level, int model, const std::array<double, 3>& hull);

// The brushes of a level's volume models grown by each of several hulls.
struct VolumeBrushes {
    size_t models = 0; // the world and each mover
    // hull_brushes for hull h and model m at h * models + m, but without
    // their corners (which the trees do not use).
    std::vector<std::vector<HullBrush>> grown;
    std::vector<std::vector<Vec3>> middles; // of model m's brushes, in the same order: their corners' mean
    std::vector<Box> boxes; // of each model's brushes before they grow; empty_bounds() when it has none
};

// Every hull's brushes of the models below `models` at once, on the
// workers: each brush shaped once and grown by every hull.
VolumeBrushes volume_brushes(const LevelModel& level, size_t models, const std::vector<std::array<double, 3>>& hulls);

// Where on or behind every plane.
bool inside(const HullBrush& brush, const Vec3& p);

// The least and most of n . x over the grown brush.
std::array<double, 2> extent(const HullBrush& brush, const Vec3& n);

std::vector<Plane> brush_planes(const LevelBrush& brush);

// The volume model a brush belongs to (0: the world), or -1 when the physics
// does not meet it.
int volume_model(const LevelBrush& brush);

} // namespace mapgen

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

// The brushes of a volume model that the physics meets (0: the world, i:
// mover i - 1), grown by the hull: solid, detail and clip brushes fill with
// their contents, liquids with their medium, triggers list their number;
// illusionary brushes are left out.
std::vector<HullBrush> hull_brushes(const LevelModel& level, int model, const std::array<double, 3>& hull);

// Where on or behind every plane.
bool inside(const HullBrush& brush, const Vec3& p);

// The least and most of n . x over the grown brush.
std::array<double, 2> extent(const HullBrush& brush, const Vec3& n);

std::vector<Plane> brush_planes(const LevelBrush& brush);

// The volume model a brush belongs to (0: the world), or -1 when the physics
// does not meet it.
int volume_model(const LevelBrush& brush);

} // namespace mapgen

#pragma once
// A brush map face's plane and texture axes, as the level editors compute
// them, so that a face is textured here as the editor shows it.
#include "tools/mapgen/read/brush_map_reader.h"
#include "tools/mapgen/level_model.h"

namespace mapgen {

// The plane through the three points, its normal normalize((p1 - p2) x
// (p3 - p2)) pointing out of the brush, snapped as snap_plane does. False
// when the points lie on one line (or two are the same).
bool plane_from_points(const std::array<Vec3, 3>& points, Plane& plane);

// The face's texture axes in texels. Valve 220: the written axes over their
// scales. Standard: the axes of the base plane nearest the normal (floor,
// ceiling, west, east, south, north; the first wins a tie) turned by the
// rotation (0, 90, 180 and 270 exactly) and divided by the scales. A scale
// of 0 counts as 1.
TextureAxes face_texture_axes(const BrushMapFace& face, const Vec3& normal);

} // namespace mapgen

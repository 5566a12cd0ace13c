#pragma once
// The shape of a brush from its planes: each face's winding is its plane's
// base winding clipped behind every other plane of the brush.
#include "tools/mapgen/level_model.h"
#include "tools/mapgen/winding.h"

#include <string>
#include <vector>

namespace mapgen {

// Corners this far out count as unbounded: a brush open on some side.
constexpr double BRUSH_EXTENT = 1.0e6;

// The winding of each plane behind all the others (empty where the plane
// touches the shape in less than a polygon).
std::vector<Winding> windings_of_planes(const std::vector<Plane>& planes);

// The windings of the brush's faces, in face order. False with a message
// naming the brush's line and entity when it has fewer than four faces, a
// face whose plane cuts nothing from it (or no plane at all), when it is
// empty or reaches out without bound.
bool brush_windings(const LevelBrush& brush, std::vector<Winding>& windings, std::string& error);

// Where the brush begins, for messages: "line 12 (entity 3)".
std::string brush_place(const LevelBrush& brush);

} // namespace mapgen

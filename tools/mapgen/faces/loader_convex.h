#pragma once
// Polygons as the world loader sees them: it reads each corner and each
// plane as a float, turns at each corner from the incoming to the outgoing
// edge, and warns of a polygon not convex when any turn's sine, against the
// plane's normal and divided by both edges' lengths, falls below
// -LOADER_CONVEX_TOLERANCE. The compiler checks its polygons the same way,
// on the numbers as the files hold them, before it writes them.
#include "tools/mapgen/faces/surface_map.h"

#include <cstddef>

namespace mapgen {

constexpr double LOADER_CONVEX_TOLERANCE = 0.001;

// The loader's sine at corner k of the polygon (a, b, c its corners before,
// at and after k): positive where the outline turns as a convex one does;
// 0 where an edge has no length.
double loader_turn(const Point& a, const Point& b, const Point& c, const Point& normal);

// The polygon's corner that turns worst against the loader's check, or -1
// when every corner passes.
int loader_bad_corner(const SurfaceMap& s, const std::vector<int>& corners, const Point& normal);

} // namespace mapgen

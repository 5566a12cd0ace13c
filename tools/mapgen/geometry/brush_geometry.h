#pragma once
// The shape of a brush from its planes: each face's winding is its plane's
// base winding clipped behind every other plane of the brush.
#include "tools/mapgen/level_model.h"
#include "tools/mapgen/geometry/winding.h"

#include <string>
#include <vector>

namespace mapgen {

// Corners this far out count as unbounded: a brush open on some side.
constexpr double BRUSH_EXTENT = 1.0e6;

// The winding of each plane behind all the others (empty where the plane
// touches the shape in less than a polygon).
std::vector<Winding> windings_of_planes(const std::vector<Plane>& planes);

// The same for many planes of which the first bound the shape nearly as it
// is (a cell's planes from the tree's leaf up): a box beyond every
// coordinate cut behind each plane in turn, so that a plane that leaves
// every corner behind it costs that test alone, and a new face is clipped by
// the shape's faces so far, not by every plane.
std::vector<Winding> windings_cut_in_turn(const std::vector<Plane>& planes);

// The windings of the brush's faces, in face order. False with a message
// naming the brush (its entity, and its number there when the source counts
// them) and the line of the face at fault: a face whose plane cuts nothing
// from it or is no plane, a face that runs out without bound (the brush is
// open), or one left nothing (the brush is empty); the brush's own line
// when it has fewer than four faces.
bool brush_windings(const LevelBrush& brush, std::vector<Winding>& windings, std::string& error);

// The faces (in face order) whose planes cut nothing from a brush that the
// other faces close (a plane past the brush, or one touching only an edge or
// a corner, as vertex editing leaves them); none when the brush is open,
// empty or has a face of no plane, which brush_windings names.
std::vector<size_t> faces_cutting_nothing(const LevelBrush& brush);

// For messages: "line 12: entity 3 (func_wall), brush 0", or "line 12:
// entity 3" for a source that does not count brushes.
std::string brush_place(const LevelBrush& brush, int line);

} // namespace mapgen

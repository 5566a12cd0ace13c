#pragma once
// Convex brushes as a level editor saves them: each face a plane through
// three points, clockwise seen from outside, so that (p1 - p2) x (p3 - p2)
// points out of the brush. Shapes are prisms: a convex polygon on the plane
// of two axes, swept along the third, with a top that may lean.
#include <array>
#include <vector>

namespace levelgen {

using Point = std::array<double, 3>;
using Point2 = std::array<double, 2>;

// Where a face sits on its brush, for choosing its texture.
enum class FaceSide { BOTTOM, TOP, SIDE };

struct BrushFace {
    std::array<Point, 3> points{};
    FaceSide side = FaceSide::SIDE;
    int texture = 0; // into the level's texture list
};

struct Brush {
    std::vector<BrushFace> faces;
};

// A box between two corners.
Brush box(const Point& lo, const Point& hi);

// The polygon (convex, at least three corners, either winding) on the plane
// of the two axes other than `axis` (0 x, 1 y, 2 z), in the order x, y, z
// (for axis 1 its corners are (x, z)), swept from lo to hi along the axis.
Brush prism(int axis, const std::vector<Point2>& polygon, double lo, double hi);

// A triangle (x, y) with a top through the three given heights, from
// `bottom` (below 0) up: a piece of terrain.
Brush terrain_prism(const std::array<Point2, 3>& corners, const std::array<double, 3>& heights, double bottom);

// The outward normal of a face, not normalised.
Point face_normal(const BrushFace& face);

// Whether a polygon's corners turn one way with room to spare (no three
// nearly on a line), as the editor's points must for every side to cut.
bool strictly_convex(const std::vector<Point2>& polygon, double min_turn);

} // namespace levelgen

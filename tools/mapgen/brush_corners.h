#pragma once
// The corners and edges of a convex brush found from its planes alone: every
// point where three planes meet and that lies behind or on all the others.
// The hull grower needs the edges for its bevels, the light baker the bounds.
#include "tools/mapgen/level_model.h"

#include <vector>

namespace mapgen {

// A corner lies this close to its planes; points that far apart are one corner.
constexpr double CORNER_EPSILON = 1e-3;

struct BrushCorner {
    Vec3 point{};
    std::vector<int> planes; // ascending indices of the planes it lies on (at least three)
};

struct BrushEdge {
    int a = 0; // corners
    int b = 0;
    int plane_a = 0; // the two faces that meet along it
    int plane_b = 0;
};

struct BrushShape {
    std::vector<BrushCorner> corners;
    std::vector<BrushEdge> edges;
    Box bounds;
};

// Empty corners when the planes enclose nothing of positive volume.
BrushShape brush_shape(const std::vector<Plane>& planes);

double dot(const Vec3& a, const Vec3& b);
Vec3 cross(const Vec3& a, const Vec3& b);

} // namespace mapgen

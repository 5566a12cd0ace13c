#pragma once
// The convex shapes of a level's open cells, from the planes of the nodes
// above each, and the one test the merge of cells needs: whether two
// shapes that share a face make one convex shape together.
//
//   std::vector<CellShape> shapes = open_cell_shapes(bsp);
//   CellShape both;
//   if (convex_union(shapes[a], shapes[b], both)) { ... }
#include "tools/mapgen/geometry/winding.h"
#include "tools/mapgen/tree/level_bsp.h"

#include <vector>

namespace mapgen {

// A convex shape: what lies behind every plane. faces[i] is planes[i]'s part
// of the surface; planes that bound nothing are left out.
struct CellShape {
    std::vector<Plane> planes;
    std::vector<Winding> faces;
    std::vector<Vec3> corners; // each once
    double volume = 0;
    bool empty() const { return planes.empty(); }
};

// The shape behind all the planes; empty when that is nothing or unbounded.
CellShape shape_of_planes(const std::vector<Plane>& planes);

// Each open cell's shape, from the planes on its way down the tree and the
// world's box; solid cells get none.
std::vector<CellShape> open_cell_shapes(const LevelBsp& bsp);

// True, with their union in `out`, when two shapes that touch on a face
// (their cells join through a portal) make one convex shape. Two convex
// shapes touch within one plane; their union is convex exactly when it is
// what lies behind all their planes but that one, that is when each one's
// corners lie behind every plane of the other but the one they share.
bool convex_union(const CellShape& a, const CellShape& b, CellShape& out);

// True, with `out` the convex shape behind every plane of each that the
// other's corners lie behind (it holds both), when that shape's volume is at
// most `volume_most`: two shapes whose union is nearly convex.
bool near_convex_union(const CellShape& a, const CellShape& b, double volume_most, CellShape& out);

} // namespace mapgen

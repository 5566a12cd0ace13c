#pragma once
// Mends the seams between drawn polygons: where a corner of one polygon lies
// on an edge of another (a T-junction: two brushes side by side, or cells
// cut where a neighbour is whole), the edge gets that corner too, so that
// both polygons' outlines run through the same vertices and the renderers
// leave no crack nor sparkle between them. Only polygons of one model meet:
// a mover's vertices never go into the world's polygons, nor the other way.
// A polygon that grows past `corners_max` is cut along a diagonal into
// pieces that keep its vertices (convex, within its texel span); so is one
// that the world loader would find not convex on its corners as the file
// holds them (see loader_convex.h).
#include "tools/mapgen/faces/surface_map.h"

#include <cstddef>
#include <vector>

namespace mapgen {

// Corners this close to an edge (in world units, from its line) lie on it.
constexpr double SEAM_EPSILON = 0.02;

// `model[p]` is polygon p's model (0 the world, 1 + m mover m). Returns, for
// each polygon index before the pass and one past the last, the index of its
// first piece after it; the pieces stay in the polygons' order.
std::vector<size_t> add_seam_vertices(SurfaceMap& surfaces, const std::vector<int>& model, size_t corners_max);

} // namespace mapgen

#pragma once
// Fewer, larger cells for the visibility flow: open cells joined through
// their portals into convex cells, greedily and in the cells' order, so the
// same level always merges the same way. In a convex cell a line between
// any two of its points stays inside it, so the flow over the merged cells
// is as exact for them as over the cells themselves; each cell then sees
// what its merged cell sees.
//
//   const MergedCells merged = merge_convex_cells(clusters);
//   const VisibleSets sets = sets_of_members(merged, compute_pvs(merged.bsp));
#include "tools/mapgen/tree/level_bsp.h"
#include "tools/mapgen/vis/cell_shapes.h"
#include "tools/mapgen/vis/visible_sets.h"

#include <vector>

namespace mapgen {

struct MergedCells {
    size_t level_cells = 0;              // cells of the level merged
    std::vector<int> merged_of;          // each cell's merged cell; -1: solid
    std::vector<std::vector<int>> members; // each merged cell's cells, ascending
    std::vector<CellShape> shapes;       // each merged cell's shape
    // The merged cells, all open, and the portals between two of them with
    // their windings as they were; a portal within one merged cell is gone.
    LevelBsp bsp;
};

// Open cells whose shape cannot be found stay alone. With `slack` above 0
// a group is nearly convex: the convex shape holding it is at most 1 +
// slack times its cells' volume, the rest solid or other groups' cells, so
// that a line within it may be blocked and the flow sees more than the
// cells would; `shapes` are then those holding shapes.
//
// Each neighbour a group takes may grow its holding shape by at most 1 +
// slack times the neighbour's own volume (the shape stays tight as the
// group grows), or, with `whole_group`, the group need only stay within 1
// + slack of its own volume as a whole: looser, but it joins the leaves
// round a ball or a column of many faces, where the shape holding the
// first two already takes in the whole room.
MergedCells merge_convex_cells(const LevelBsp& level, double slack = 0, bool whole_group = false);

// The level's cells' sets from the merged cells': a cell sees every cell of
// every merged cell its own sees. The cells of a merged cell share a row;
// solid cells see nothing.
VisibleSets sets_of_members(const MergedCells& merged, const VisibleSets& merged_sets);

} // namespace mapgen

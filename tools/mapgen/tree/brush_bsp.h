#pragma once
// The BSP of the structural brushes: space split on their faces' planes
// until each leaf is inside a brush or outside all of them. A split plane is
// chosen among the faces of the brushes in the node: axis planes first, then
// those that cut the fewest brushes and balance the two sides.
#include "tools/mapgen/tree/build_tree.h"
#include "tools/mapgen/level_model.h"

#include <vector>

namespace mapgen {

// Space kept around the brushes' bounds, so that the outside is a leaf of its own.
constexpr double WORLD_MARGIN = 16.0;

// `windings` holds each brush's face windings (brush_windings); only
// structural brushes cut the tree. Every face plane of every brush goes
// into the tree's plane table, so that faces can find their nodes.
BuildTree build_brush_tree(const LevelModel& level, const std::vector<std::vector<Winding>>& windings);

// Splits each open leaf of the finished structural tree (after the fill) by
// the planes of the detail, illusionary and liquid brushes that reach into
// it, so that their faces lie on cell boundaries, where the renderer orders
// them right. The inside of a detail brush becomes solid; that of an
// illusionary or liquid brush stays open, being drawn but passable. The
// split leaf stays the cluster of the leaves under it.
void split_detail_leaves(BuildTree& tree, const LevelModel& level, const std::vector<std::vector<Winding>>& windings);

} // namespace mapgen

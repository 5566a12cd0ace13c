#pragma once
// The visible sets of the cells after the detail split, from those of the
// structural leaves (clusters) they lie in: a cell sees every cell of every
// cluster its own cluster sees, so that detail never narrows what is seen.
#include "tools/mapgen/tree/build_tree.h"
#include "tools/mapgen/tree/level_bsp.h"
#include "tools/mapgen/vis/portal_flow.h"
#include "tools/mapgen/vis/visible_sets.h"

#include <vector>

namespace mapgen {

// `clusters` is the tree flattened before the split, `cluster_pvs` its sets;
// `bsp` the tree flattened after it. Solid cells see nothing:
// they and the cells of no cluster share row 0, and the cells of a cluster
// share a row, the clusters' rows in cluster order.
VisibleSets cells_from_clusters(const BuildTree& tree, const LevelBsp& clusters, const VisibleSets& cluster_pvs,
                                const LevelBsp& bsp);

} // namespace mapgen

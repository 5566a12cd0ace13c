#pragma once
// The BSP of one hull tree over grown brushes: space is split on the
// brushes' own planes, those that cut the fewest brushes and balance the two
// sides, until no brush in a region could make part of it answer otherwise
// than the rest. A leaf's contents are the largest of the brushes that hold
// it (open space when none), its triggers the numbers of the zones that hold
// it. Regions answering the same share one leaf, and a node whose two sides
// answer the same is that answer's leaf.
#include "tools/mapgen/hulls/hull_brushes.h"
#include "tools/mapgen/hulls/volume_map.h"

#include <vector>

namespace mapgen {

// Appends the tree's nodes and leaves to the map; the root element (a node
// index, or CHILD_CELL | leaf index). Only the region matters: the files
// give everything outside it open space. A tree that would pass
// VOLUME_NODES_MOST nodes or VOLUME_DEPTH_MAX is cut short and marks the map
// too_large.
uint32_t build_hull_tree(const std::vector<HullBrush>& brushes, const Box& region, VolumeMap& out);

// One tree to build: the grown brushes and the region.
struct HullTreeJob {
    const std::vector<HullBrush>* brushes = nullptr;
    Box region{};
};

// Several trees at once, their work shared among the workers, appended to
// the map one after another in the jobs' order: tree i's region, root
// element and leaves returned at i (its hull left for the caller). Each is
// the tree build_hull_tree makes, whatever the number of workers.
std::vector<VolumeTreeMap> build_hull_trees(const std::vector<HullTreeJob>& jobs, VolumeMap& out);

} // namespace mapgen

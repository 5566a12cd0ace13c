#pragma once
// The portals of a BSP tree: every opening between two leaves (or a leaf and
// the outside) as a convex winding on the plane of the node that parts them.
// Each node's plane, clipped to the portals around the node, becomes a portal
// between its children; the portals around it are split between them.
#include "tools/mapgen/tree/build_tree.h"

namespace mapgen {

// Fills tree.portals and each leaf's portal list; each node gets the bounds
// of its region. The portals are cut on the workers; their numbers, windings
// and lists are those of one thread going down the tree, on any number.
void make_tree_portals(BuildTree& tree);

// Brushes a maker placed by hand, or turned and saved through rounded
// corners, leave gaps between them of a fraction of a unit. The portals
// keep them (a line may pass), but the fill from outside does not pass an
// opening narrower than CRACK_WIDTH or of less area than CRACK_AREA: a
// crack, not a leak.
constexpr double CRACK_WIDTH = 0.1;       // units
constexpr double CRACK_AREA = 0.1;        // square units
bool is_crack(const Winding& w);

} // namespace mapgen

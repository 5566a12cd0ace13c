#pragma once
// The BSP tree while the compiler builds it: nodes split on planes of the
// level's table until every leaf is wholly inside the structural brushes
// (solid) or wholly outside them (open); then the portals between leaves and
// the fill from outside work on it, before it is flattened into the files'
// order (level_bsp.h).
#include "tools/mapgen/geometry/plane_table.h"
#include "tools/mapgen/geometry/winding.h"

#include <vector>

namespace mapgen {

struct BuildNode {
    int plane = -1;             // entry of the table facing its way; -1: a leaf
    int children[2] = {-1, -1}; // front (plane . x >= dist), back
    bool solid = false;         // a leaf inside a structural brush
    bool outside = false;       // a leaf the fill from outside reached
    int cluster = -1;           // the structural leaf a detail split made it from; -1: none
    Box bounds{};               // of the node's region, from its portals
    std::vector<int> portals;   // portals bounding a leaf (nodes: while they are made)
};

// An opening between two leaves: nodes[0] lies in front of the plane, nodes[1] behind.
struct BuildPortal {
    Plane plane;
    int plane_index = -1; // the table entry of the node it lies on; -1 on the world's bounds
    int nodes[2] = {-1, -1};
    Winding winding;
};

// The engine refuses a tree with a way from the root longer than this many
// nodes: its walks recurse. A brush makes a node of each of its faces on
// the way to its inside.
constexpr int LEVEL_TREE_DEPTH_MAX = 1024;

struct BuildTree {
    LevelPlaneTable planes;
    std::vector<BuildNode> nodes; // nodes[0]: the root
    int outside_node = -1;        // the space beyond the world's box, a leaf of no tree
    std::vector<BuildPortal> portals;
    Box world{};                  // the brushes' bounds with room around them
    bool is_leaf(int n) const { return nodes[static_cast<size_t>(n)].plane < 0; }
    // The leaf holding a point.
    int leaf_at(const Vec3& p) const;
    // The nodes on the longest way from the root to a leaf, a subtree of
    // solid leaves alone counted as one leaf (as the files hold it).
    int depth() const;
};

} // namespace mapgen

#pragma once
// A compiled level's tree in the order the files hold it: nodes in depth
// first order from the root, cells (leaves) in the order the nodes name
// them, solid subtrees merged into single solid cells, and the portals
// between open cells.
#include "tools/mapgen/tree/build_tree.h"
#include "tools/mapgen/geometry/plane_table.h"

#include <cstdint>
#include <vector>

namespace mapgen {

struct LevelNode {
    int plane = 0;       // entry of the table: front holds plane . x >= dist
    uint32_t front = 0;  // node index, or CHILD_CELL | cell index
    uint32_t back = 0;
    Box box{};           // the node's region
    Box front_box{};
    Box back_box{};
};

struct LevelCell {
    Box box{};
    bool solid = false;
    int first_polygon = 0;
    int polygon_count = 0;
    int leaf = -1; // the build tree's leaf it comes from; -1: merged solid
};

// An opening between two open cells, on a plane of the table: cells[0] lies
// in front of it, cells[1] behind.
struct LevelPortal {
    Winding winding;
    int plane = 0;
    int cells[2] = {0, 0};
};

struct LevelBsp {
    Box world{};
    LevelPlaneTable planes;
    std::vector<LevelNode> nodes; // nodes[0]: the root
    std::vector<LevelCell> cells;
    std::vector<LevelPortal> portals;
    std::vector<Box> movers; // BSP models 1, 2, ...: their boxes in the world

    // The cell holding a point.
    int cell_at(const Vec3& p) const;
};

// The tree after its portals and the fill, in the files' order.
LevelBsp flatten_tree(const BuildTree& tree);

} // namespace mapgen

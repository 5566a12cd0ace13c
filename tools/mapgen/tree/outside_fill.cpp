/*
 * Floods open leaves breadth first from the leaf beyond the world's box, through portals that are
 * neither dropped nor cracks. It then checks each named inside point: one the flood reached yields
 * a leak message and a path, and the tree is left unchanged. Without a leak, every reached open
 * leaf is marked outside and solid, and some unreached open leaf must remain.
 */
#include "tools/mapgen/tree/outside_fill.h"

#include "tools/mapgen/tree/tree_portals.h"

#include <deque>

namespace mapgen {

bool fill_outside(BuildTree& tree, const LevelModel& level, std::vector<Vec3>& leak_path, std::string& error)
{
    // Breadth first from the outside, so that a leak's path is a shortest one.
    std::vector<int> reached_by(tree.nodes.size(), -2); // portal it was reached through; -1: the start
    std::deque<int> queue{tree.outside_node};
    reached_by[static_cast<size_t>(tree.outside_node)] = -1;
    while (!queue.empty()) {
        const int n = queue.front();
        queue.pop_front();
        for (const int p : tree.nodes[static_cast<size_t>(n)].portals) {
            const BuildPortal& portal = tree.portals[static_cast<size_t>(p)];
            const int other = portal.nodes[0] == n ? portal.nodes[1] : portal.nodes[0];
            // A portal with a node of -1 was dropped while cutting. Solid leaves and cracks stop
            // the fill, so a gap under is_crack's limits does not leak.
            if (other < 0 || reached_by[static_cast<size_t>(other)] != -2 || tree.nodes[static_cast<size_t>(other)].solid ||
                is_crack(portal.winding)) {
                continue;
            }
            reached_by[static_cast<size_t>(other)] = p;
            queue.push_back(other);
        }
    }
    for (const auto& [point, name] : level.inside) {
        const int leaf = tree.leaf_at(point);
        // The first place in level.inside order that the fill reached gives the error, and the
        // places after it are not checked.
        if (tree.nodes[static_cast<size_t>(leaf)].solid || reached_by[static_cast<size_t>(leaf)] == -2) {
            continue;
        }
        error = "leak: " + name + " can be reached from outside the level; the path is written beside the map";
        leak_path = {point};
        // Each reached leaf's portal leads one step nearer the start. The start's -1 entry ends
        // the walk at outside_node, so the path holds one centre per portal crossed.
        for (int n = leaf; n != tree.outside_node;) {
            const BuildPortal& portal = tree.portals[static_cast<size_t>(reached_by[static_cast<size_t>(n)])];
            leak_path.push_back(winding_centre(portal.winding));
            n = portal.nodes[0] == n ? portal.nodes[1] : portal.nodes[0];
        }
        return false;
    }
    bool open_inside = false;
    for (size_t n = 0; n < tree.nodes.size(); ++n) {
        BuildNode& node = tree.nodes[n];
        // Only leaves are filled, and the outside leaf itself is left as it is.
        if (node.plane >= 0 || node.solid || static_cast<int>(n) == tree.outside_node) {
            continue;
        }
        if (reached_by[n] != -2) {
            node.outside = true;
            node.solid = true;
        } else {
            open_inside = true;
        }
    }
    if (!open_inside) {
        error = "the level has no open space inside its brushes: no room is closed all round";
        return false;
    }
    return true;
}

} // namespace mapgen

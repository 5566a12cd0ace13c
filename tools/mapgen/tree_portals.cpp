#include "tools/mapgen/tree_portals.h"

#include "tools/mapgen/vec3.h"

#include <algorithm>

namespace mapgen {

namespace {

// A portal of less area is a crack between planes, not an opening.
constexpr double PORTAL_AREA_MIN = 0.1; // square units

class PortalMaker {
public:
    explicit PortalMaker(BuildTree& tree) : tree_(tree) {}

    void world_portals()
    {
        if (tree_.outside_node < 0) {
            BuildNode outside;
            outside.outside = true;
            tree_.outside_node = static_cast<int>(tree_.nodes.size());
            tree_.nodes.push_back(outside);
        }
        // The six faces of the world's box, each facing into the box.
        for (size_t k = 0; k < 3; ++k) {
            for (const double sign : {1.0, -1.0}) {
                Plane inward{};
                inward.normal[k] = sign;
                inward.dist = sign > 0 ? tree_.world.lo[k] : -tree_.world.hi[k];
                Winding w = base_winding(inward);
                for (size_t j = 0; j < 3; ++j) {
                    for (const double s : {1.0, -1.0}) {
                        if (j == k) {
                            continue;
                        }
                        Plane side{};
                        side.normal[j] = s;
                        side.dist = s > 0 ? tree_.world.hi[j] : -tree_.world.lo[j];
                        w = clip_winding(w, side, false, 0.0);
                    }
                }
                add_portal(BuildPortal{inward, -1, {0, tree_.outside_node}, w});
            }
        }
    }

    void make(int n)
    {
        BuildNode& node = tree_.nodes[static_cast<size_t>(n)];
        node.bounds = empty_bounds();
        for (const int p : node.portals) {
            add_bounds(node.bounds, tree_.portals[static_cast<size_t>(p)].winding);
        }
        if (tree_.is_leaf(n)) {
            return;
        }
        node_portal(n);
        split_portals(n);
        const int front = tree_.nodes[static_cast<size_t>(n)].children[0];
        const int back = tree_.nodes[static_cast<size_t>(n)].children[1];
        make(front);
        make(back);
    }

private:
    void add_portal(const BuildPortal& portal)
    {
        const int index = static_cast<int>(tree_.portals.size());
        tree_.portals.push_back(portal);
        tree_.nodes[static_cast<size_t>(portal.nodes[0])].portals.push_back(index);
        tree_.nodes[static_cast<size_t>(portal.nodes[1])].portals.push_back(index);
    }

    void unlink(int portal, int node)
    {
        std::vector<int>& list = tree_.nodes[static_cast<size_t>(node)].portals;
        list.erase(std::find(list.begin(), list.end(), portal));
    }

    // The node's plane within its region: the portals around the node bound it.
    void node_portal(int n)
    {
        const BuildNode& node = tree_.nodes[static_cast<size_t>(n)];
        const Plane plane = tree_.planes.plane(node.plane);
        Winding w = base_winding(plane);
        for (const int p : node.portals) {
            const BuildPortal& portal = tree_.portals[static_cast<size_t>(p)];
            w = clip_winding(w, portal.plane, portal.nodes[0] == n, ON_EPSILON);
            if (w.empty()) {
                return;
            }
        }
        if (winding_area(w) < PORTAL_AREA_MIN) {
            return;
        }
        add_portal(BuildPortal{plane, node.plane, {node.children[0], node.children[1]}, w});
    }

    // Each portal of the node goes to the child on its side of the node's
    // plane, or is cut in two for both.
    void split_portals(int n)
    {
        const std::vector<int> portals = tree_.nodes[static_cast<size_t>(n)].portals;
        const int own_plane = tree_.nodes[static_cast<size_t>(n)].plane;
        const Plane plane = tree_.planes.plane(own_plane);
        const int children[2] = {tree_.nodes[static_cast<size_t>(n)].children[0],
                                 tree_.nodes[static_cast<size_t>(n)].children[1]};
        for (const int p : portals) {
            BuildPortal& portal = tree_.portals[static_cast<size_t>(p)];
            if (portal.nodes[0] == children[0] || portal.nodes[0] == children[1]) {
                continue; // the node's own portal, already between its children
            }
            const int side = portal.nodes[0] == n ? 0 : 1;
            const int other = portal.nodes[1 - side];
            unlink(p, n);
            unlink(p, other);
            Winding front;
            Winding back;
            split_winding(portal.winding, plane, front, back, ON_EPSILON);
            if (front.empty() && back.empty()) {
                // On the node's plane: it goes where its face looks.
                (dot(portal.plane.normal, plane.normal) > 0.0) == (side == 1) ? front = portal.winding
                                                                                : back = portal.winding;
            }
            const bool front_ok = !front.empty() && winding_area(front) >= PORTAL_AREA_MIN;
            const bool back_ok = !back.empty() && winding_area(back) >= PORTAL_AREA_MIN;
            BuildPortal copy = portal;
            if (front_ok) {
                portal.winding = front;
                portal.nodes[side] = children[0];
                tree_.nodes[static_cast<size_t>(children[0])].portals.push_back(p);
                tree_.nodes[static_cast<size_t>(other)].portals.push_back(p);
            }
            if (back_ok) {
                copy.winding = back;
                copy.nodes[side] = children[1];
                if (front_ok) {
                    add_portal(copy);
                } else {
                    tree_.portals[static_cast<size_t>(p)] = copy;
                    tree_.nodes[static_cast<size_t>(children[1])].portals.push_back(p);
                    tree_.nodes[static_cast<size_t>(other)].portals.push_back(p);
                }
            }
            if (!front_ok && !back_ok) {
                tree_.portals[static_cast<size_t>(p)].nodes[0] = -1; // dropped
                tree_.portals[static_cast<size_t>(p)].nodes[1] = -1;
            }
        }
    }

    BuildTree& tree_;
};

} // namespace

void make_tree_portals(BuildTree& tree)
{
    // Made again after the detail split: start from none.
    tree.portals.clear();
    for (BuildNode& node : tree.nodes) {
        node.portals.clear();
    }
    PortalMaker maker(tree);
    maker.world_portals();
    maker.make(0);
}

} // namespace mapgen

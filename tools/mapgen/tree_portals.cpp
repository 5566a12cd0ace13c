#include "tools/mapgen/tree_portals.h"

#include "tools/mapgen/vec3.h"

#include <array>
#include <utility>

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
        gaps_.assign(tree_.nodes.size(), 0);
        where_.reserve(tree_.portals.capacity());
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
                add_portal(BuildPortal{inward, -1, {0, tree_.outside_node}, std::move(w)});
            }
        }
    }

    void make(int n)
    {
        BuildNode& node = tree_.nodes[static_cast<size_t>(n)];
        node.bounds = empty_bounds();
        for (const int p : node.portals) {
            if (p >= 0) {
                add_bounds(node.bounds, tree_.portals[static_cast<size_t>(p)].winding);
            }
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

    // The lists as they would be had every portal been taken out of them at
    // once: the gaps closed, the order kept.
    void close_gaps()
    {
        for (size_t n = 0; n < tree_.nodes.size(); ++n) {
            compact(static_cast<int>(n));
        }
    }

private:
    void add_portal(BuildPortal portal)
    {
        const int index = static_cast<int>(tree_.portals.size());
        tree_.portals.push_back(std::move(portal));
        where_.push_back({-1, -1});
        link(index, 0);
        link(index, 1);
    }

    // Appends the portal to the list of the node on the given side.
    void link(int p, int side)
    {
        const int n = tree_.portals[static_cast<size_t>(p)].nodes[side];
        std::vector<int>& list = tree_.nodes[static_cast<size_t>(n)].portals;
        if (list.size() >= 64 && gaps_[static_cast<size_t>(n)] * 2 > list.size()) {
            compact(n);
        }
        where_[static_cast<size_t>(p)][static_cast<size_t>(side)] = static_cast<int>(list.size());
        list.push_back(p);
    }

    // Takes the portal out of the list of the node on the given side; its
    // place stays as a gap (-1), so that nothing is searched or moved.
    void unlink(int p, int side)
    {
        const int n = tree_.portals[static_cast<size_t>(p)].nodes[side];
        tree_.nodes[static_cast<size_t>(n)].portals[static_cast<size_t>(where_[static_cast<size_t>(p)][static_cast<size_t>(side)])] = -1;
        ++gaps_[static_cast<size_t>(n)];
    }

    void compact(int n)
    {
        if (gaps_[static_cast<size_t>(n)] == 0) {
            return;
        }
        std::vector<int>& list = tree_.nodes[static_cast<size_t>(n)].portals;
        size_t kept = 0;
        for (const int p : list) {
            if (p < 0) {
                continue;
            }
            const int side = tree_.portals[static_cast<size_t>(p)].nodes[0] == n ? 0 : 1;
            where_[static_cast<size_t>(p)][static_cast<size_t>(side)] = static_cast<int>(kept);
            list[kept++] = p;
        }
        list.resize(kept);
        gaps_[static_cast<size_t>(n)] = 0;
    }

    // The node's plane within its region: the portals around the node bound it.
    void node_portal(int n)
    {
        const BuildNode& node = tree_.nodes[static_cast<size_t>(n)];
        const Plane plane = tree_.planes.plane(node.plane);
        Winding w = base_winding(plane);
        for (const int p : node.portals) {
            if (p < 0) {
                continue;
            }
            const BuildPortal& portal = tree_.portals[static_cast<size_t>(p)];
            w = clip_winding(w, portal.plane, portal.nodes[0] == n, ON_EPSILON);
            if (w.empty()) {
                return;
            }
        }
        if (winding_area(w) < PORTAL_AREA_MIN) {
            return;
        }
        add_portal(BuildPortal{plane, node.plane, {node.children[0], node.children[1]}, std::move(w)});
    }

    // Each portal of the node goes to the child on its side of the node's
    // plane, or is cut in two for both.
    void split_portals(int n)
    {
        const int own_plane = tree_.nodes[static_cast<size_t>(n)].plane;
        const Plane plane = tree_.planes.plane(own_plane);
        const int children[2] = {tree_.nodes[static_cast<size_t>(n)].children[0],
                                 tree_.nodes[static_cast<size_t>(n)].children[1]};
        // Nothing joins this node's list while it is gone through: every portal goes to the children.
        const size_t count = tree_.nodes[static_cast<size_t>(n)].portals.size();
        for (size_t i = 0; i < count; ++i) {
            const int p = tree_.nodes[static_cast<size_t>(n)].portals[i];
            if (p < 0) {
                continue;
            }
            BuildPortal& portal = tree_.portals[static_cast<size_t>(p)];
            if (portal.nodes[0] == children[0] || portal.nodes[0] == children[1]) {
                continue; // the node's own portal, already between its children
            }
            const int side = portal.nodes[0] == n ? 0 : 1;
            unlink(p, side);
            unlink(p, 1 - side);
            split_winding(portal.winding, plane, front_, back_, ON_EPSILON);
            if (front_.empty() && back_.empty()) {
                // On the node's plane: it goes where its face looks.
                (dot(portal.plane.normal, plane.normal) > 0.0) == (side == 1) ? front_ = portal.winding
                                                                                : back_ = portal.winding;
            }
            const bool front_ok = !front_.empty() && winding_area(front_) >= PORTAL_AREA_MIN;
            const bool back_ok = !back_.empty() && winding_area(back_) >= PORTAL_AREA_MIN;
            if (!front_ok && !back_ok) {
                portal.nodes[0] = -1; // dropped
                portal.nodes[1] = -1;
                continue;
            }
            BuildPortal back_piece;
            if (front_ok && back_ok) {
                back_piece = BuildPortal{portal.plane, portal.plane_index, {portal.nodes[0], portal.nodes[1]}, {}};
                back_piece.nodes[side] = children[1];
                back_piece.winding.points.swap(back_.points);
            }
            // The front piece keeps the portal's number; alone, so does the back one.
            Winding& kept = front_ok ? front_ : back_;
            portal.winding.points.swap(kept.points);
            portal.nodes[side] = children[front_ok ? 0 : 1];
            link(p, side);
            link(p, 1 - side);
            if (front_ok && back_ok) {
                add_portal(std::move(back_piece)); // last: it may move the portals
            }
        }
    }

    BuildTree& tree_;
    std::vector<std::array<int, 2>> where_; // each portal's place in the lists of its two nodes
    std::vector<size_t> gaps_;             // the gaps in each node's list
    Winding front_;                         // the pieces of the portal being split
    Winding back_;
};

} // namespace

void make_tree_portals(BuildTree& tree)
{
    // Made again after the detail split: start from none.
    tree.portals.clear();
    for (BuildNode& node : tree.nodes) {
        node.portals.clear();
    }
    // About two portals a node: room for them all at once spares moving them
    // as they come, and fresh memory is slow to touch the first time. The
    // making after the detail split (more nodes) mostly finds room enough
    // left by the first.
    if (tree.portals.capacity() < 5 * tree.nodes.size() / 2) {
        tree.portals.reserve(4 * tree.nodes.size());
    }
    PortalMaker maker(tree);
    maker.world_portals();
    maker.make(0);
    maker.close_gaps();
}

} // namespace mapgen

#include "tools/mapgen/tree/tree_portals.h"

#include "tools/mapgen/geometry/vec3.h"
#include "tools/mapgen/common/worker_pool.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace mapgen {

namespace {

// Portals are cut as exactly as the arithmetic allows: a corner counts as
// on a node's plane only within this. (The brushes' tolerance of a tenth
// would give a portal that a slanted plane crosses at a shallow angle whole
// to one side: the other leaf would lose an opening as large as the
// portal's part there, a crack every line passes unseen.)
constexpr double PORTAL_EPSILON = 1e-3;
// A piece of less area is left of a cut by the arithmetic, not an opening.
constexpr double PORTAL_AREA_MIN = 1e-6; // square units

// What stays of a portal cut on a node's plane.
constexpr uint8_t KEEPS_FRONT = 1;
constexpr uint8_t KEEPS_BACK = 2;

// Cuts a portal on a node's plane; `side` tells which of the portal's two
// nodes the node is (0: the one in front of the portal).
uint8_t cut_portal(const Winding& w, const Plane& portal_plane, int side, const Plane& plane, Winding& front, Winding& back)
{
    split_winding(w, plane, front, back, PORTAL_EPSILON);
    if (front.empty() && back.empty()) {
        // On the node's plane: it goes where its face looks.
        (dot(portal_plane.normal, plane.normal) > 0.0) == (side == 1) ? front = w : back = w;
    }
    uint8_t keeps = 0;
    if (!front.empty() && winding_area(front) >= PORTAL_AREA_MIN) {
        keeps |= KEEPS_FRONT;
    }
    if (!back.empty() && winding_area(back) >= PORTAL_AREA_MIN) {
        keeps |= KEEPS_BACK;
    }
    return keeps;
}

// The node's plane within its region: the portals around the node bound it,
// taken in the order of its list. Empty when nothing or a sliver is left.
template <class Bounds> Winding node_winding(const Plane& plane, const Bounds& bounds)
{
    Winding w = base_winding(plane);
    const bool left = bounds([&](const Plane& portal_plane, bool keep_front) {
        w = clip_winding(w, portal_plane, keep_front, PORTAL_EPSILON);
        return !w.empty();
    });
    if (!left || winding_area(w) < PORTAL_AREA_MIN) {
        w.points.clear();
    }
    return w;
}

// Tells a portal in a node's list by where it comes from and the node across it.
uint32_t portal_check(int origin, int other)
{
    return static_cast<uint32_t>(origin) * 2654435761u ^ static_cast<uint32_t>(other);
}

// How the portals of one node were cut, as the making in order takes them.
struct NodeCuts {
    bool portal = false;            // the node has its own portal
    std::vector<uint8_t> keeps;     // each portal of the list in turn
    std::vector<uint32_t> checks;   // portal_check of each
    std::vector<Winding> finished;  // the windings that are cut no more, in the order they are taken
};

// Every node's cuts, in the memory of the worker that found them; a node
// finds its own by number.
struct FoundCuts {
    std::vector<std::vector<NodeCuts>> kept; // [0]: the top of the tree, then each worker's subtree
    std::vector<int> owner;                  // each node's entry of kept
    std::vector<int> slot;                   // and its place there

    explicit FoundCuts(size_t nodes) : owner(nodes, -1), slot(nodes, -1) {}
    NodeCuts& of(int n) { return kept[static_cast<size_t>(owner[static_cast<size_t>(n)])][static_cast<size_t>(slot[static_cast<size_t>(n)])]; }
};

// Portals are made node by node from the root, each node's portals cut on
// its plane in the order of its list; the numbers of the portals and the
// order of the lists follow from that order. The cutting is done first on
// the workers, a subtree each: a portal's pieces depend only on the planes
// it meets on either side, the side of the node's front child first; so the
// back child's list can be had without waiting for the front subtree, from
// the node's portal cut down the front subtree on its own. Then the lists
// are made in order from what the workers found, with no winding cut again.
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
        origin_.reserve(tree_.portals.capacity());
        // The six faces of the world's box, each facing into the box.
        int face = 0;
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
                add_portal(BuildPortal{inward, -1, {0, tree_.outside_node}, std::move(w)}, -1 - face++);
            }
        }
    }

    // One node after the other from the root, cutting every portal here.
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
        const Plane plane = tree_.planes.plane(node.plane);
        Winding w = node_winding(plane, [&](const auto& clip) {
            for (const int p : tree_.nodes[static_cast<size_t>(n)].portals) {
                if (p >= 0 && !clip(tree_.portals[static_cast<size_t>(p)].plane, tree_.portals[static_cast<size_t>(p)].nodes[0] == n)) {
                    return false;
                }
            }
            return true;
        });
        if (!w.empty()) {
            add_node_portal(n, std::move(w));
        }
        split_portals(n, nullptr);
        const int front = tree_.nodes[static_cast<size_t>(n)].children[0];
        const int back = tree_.nodes[static_cast<size_t>(n)].children[1];
        make(front);
        make(back);
    }

    // The cuts made beforehand; false when they do not fit the lists, which
    // are then left half made.
    bool make_from(int n, FoundCuts& cuts)
    {
        if (tree_.is_leaf(n)) {
            return true;
        }
        NodeCuts& here = cuts.of(n);
        taken_ = 0;
        // Each child's list comes to about as many portals as its cuts: room for them at once.
        for (const int c : tree_.nodes[static_cast<size_t>(n)].children) {
            if (!tree_.is_leaf(c)) {
                tree_.nodes[static_cast<size_t>(c)].portals.reserve(cuts.of(c).keeps.size());
            }
        }
        if (here.portal) {
            const BuildNode& node = tree_.nodes[static_cast<size_t>(n)];
            add_node_portal(n, both_leaves(node.children[0], node.children[1]) ? take(here) : Winding{});
        }
        if (!split_portals(n, &here) || taken_ != here.finished.size()) {
            return false;
        }
        const int front = tree_.nodes[static_cast<size_t>(n)].children[0];
        const int back = tree_.nodes[static_cast<size_t>(n)].children[1];
        return make_from(front, cuts) && make_from(back, cuts);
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
    bool both_leaves(int a, int b) const { return tree_.is_leaf(a) && tree_.is_leaf(b); }

    Winding take(NodeCuts& cuts)
    {
        if (taken_ >= cuts.finished.size()) {
            return {};
        }
        return std::move(cuts.finished[taken_++]);
    }

    void add_node_portal(int n, Winding w)
    {
        const BuildNode& node = tree_.nodes[static_cast<size_t>(n)];
        add_portal(BuildPortal{tree_.planes.plane(node.plane), node.plane, {node.children[0], node.children[1]}, std::move(w)}, n);
    }

    void add_portal(BuildPortal portal, int origin)
    {
        const int index = static_cast<int>(tree_.portals.size());
        tree_.portals.push_back(std::move(portal));
        where_.push_back({-1, -1});
        origin_.push_back(origin);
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

    // Each portal of the node goes to the child on its side of the node's
    // plane, or is cut in two for both: cut here, or as `cuts` found (false
    // when they do not fit).
    bool split_portals(int n, NodeCuts* cuts)
    {
        const int own_plane = tree_.nodes[static_cast<size_t>(n)].plane;
        const Plane plane = tree_.planes.plane(own_plane);
        const int children[2] = {tree_.nodes[static_cast<size_t>(n)].children[0],
                                 tree_.nodes[static_cast<size_t>(n)].children[1]};
        size_t turn = 0;
        // Nothing joins this node's list while it is gone through: every portal goes to the children.
        const size_t count = tree_.nodes[static_cast<size_t>(n)].portals.size();
        for (size_t i = 0; i < count; ++i) {
            const int p = tree_.nodes[static_cast<size_t>(n)].portals[i];
            if (p < 0) {
                continue;
            }
            BuildPortal& portal = tree_.portals[static_cast<size_t>(p)];
            if (portal.nodes[0] == children[0] || portal.nodes[0] == children[1]) {
                if (cuts != nullptr) {
                    return false;
                }
                continue; // the node's own portal, already between its children
            }
            const int side = portal.nodes[0] == n ? 0 : 1;
            const int other = portal.nodes[1 - side];
            uint8_t keeps = 0;
            if (cuts == nullptr) {
                keeps = cut_portal(portal.winding, portal.plane, side, plane, front_, back_);
            } else {
                if (turn >= cuts->keeps.size() || cuts->checks[turn] != portal_check(origin_[static_cast<size_t>(p)], other)) {
                    return false;
                }
                keeps = cuts->keeps[turn++];
                // Only the windings that are cut no more were kept.
                if (keeps == 0) {
                    portal.winding = take(*cuts);
                } else {
                    const bool other_leaf = tree_.is_leaf(other);
                    front_ = (keeps & KEEPS_FRONT) != 0 && other_leaf && tree_.is_leaf(children[0]) ? take(*cuts) : Winding{};
                    back_ = (keeps & KEEPS_BACK) != 0 && other_leaf && tree_.is_leaf(children[1]) ? take(*cuts) : Winding{};
                }
            }
            unlink(p, side);
            unlink(p, 1 - side);
            if (keeps == 0) {
                portal.nodes[0] = -1; // dropped
                portal.nodes[1] = -1;
                continue;
            }
            const bool both = keeps == (KEEPS_FRONT | KEEPS_BACK);
            BuildPortal back_piece;
            if (both) {
                back_piece = BuildPortal{portal.plane, portal.plane_index, {portal.nodes[0], portal.nodes[1]}, {}};
                back_piece.nodes[side] = children[1];
                back_piece.winding.points.swap(back_.points);
            }
            // The front piece keeps the portal's number; alone, so does the back one.
            Winding& kept = (keeps & KEEPS_FRONT) != 0 ? front_ : back_;
            portal.winding.points.swap(kept.points);
            portal.nodes[side] = children[(keeps & KEEPS_FRONT) != 0 ? 0 : 1];
            link(p, side);
            link(p, 1 - side);
            if (both) {
                add_portal(std::move(back_piece), origin_[static_cast<size_t>(p)]); // last: it may move the portals
            }
        }
        return cuts == nullptr || turn == cuts->keeps.size();
    }

    BuildTree& tree_;
    std::vector<std::array<int, 2>> where_; // each portal's place in the lists of its two nodes
    std::vector<int> origin_;               // the node whose portal it is a piece of; -1 - face: the world's box
    std::vector<size_t> gaps_;              // the gaps in each node's list
    Winding front_;                         // the pieces of the portal being split
    Winding back_;
    size_t taken_ = 0; // of the node's finished windings
};

// A piece of a portal in a node's list, while the cuts are found.
struct Piece {
    Winding winding;
    Plane plane;  // the portal's
    int origin;   // as PortalMaker's
    int other;    // the node across it
    int side;     // 0: the node lies in front of the portal
};

// Finds every node's cuts on the workers (see PortalMaker).
class CutFinder {
public:
    CutFinder(BuildTree& tree, FoundCuts& cuts) : tree_(tree), cuts_(cuts), size_(tree.nodes.size(), 1)
    {
        // Children come after their parents.
        for (size_t n = tree.nodes.size(); n-- > 0;) {
            if (!tree.is_leaf(static_cast<int>(n))) {
                for (const int c : tree.nodes[n].children) {
                    size_[n] += size_[static_cast<size_t>(c)];
                }
            }
        }
    }

    void run(std::vector<Piece> world, WorkerPool& pool)
    {
        if (tree_.is_leaf(0)) {
            bounds_of(0, world);
            return;
        }
        // Subtrees of about a sixteenth of a worker's share go to the workers whole.
        alone_ = std::max<size_t>(size_[0] / (16 * pool.size()), 64);
        cuts_.kept.resize(1);
        cut(0, std::move(world), 0);
        std::sort(jobs_.begin(), jobs_.end(), [&](const Job& a, const Job& b) {
            return size_[static_cast<size_t>(a.node)] > size_[static_cast<size_t>(b.node)];
        });
        cuts_.kept.resize(1 + jobs_.size());
        pool.run(jobs_.size(), [&](size_t j) { cut(jobs_[j].node, std::move(jobs_[j].pieces), static_cast<int>(j + 1)); });
    }

private:
    struct Job {
        int node;
        std::vector<Piece> pieces;
    };

    bool leaf(int n) const { return tree_.is_leaf(n); }

    void bounds_of(int n, const std::vector<Piece>& pieces)
    {
        Box& box = tree_.nodes[static_cast<size_t>(n)].bounds;
        box = empty_bounds();
        for (const Piece& piece : pieces) {
            add_bounds(box, piece.winding);
        }
    }

    // Node n, with the pieces of its list in order; its children's lists
    // follow, and go on here, or to the workers when small and found at the
    // top (owner 0).
    void cut(int n, std::vector<Piece> pieces, int owner)
    {
        bounds_of(n, pieces);
        const BuildNode& node = tree_.nodes[static_cast<size_t>(n)];
        const Plane plane = tree_.planes.plane(node.plane);
        const int front = node.children[0];
        const int back = node.children[1];
        std::vector<NodeCuts>& mine = cuts_.kept[static_cast<size_t>(owner)];
        cuts_.owner[static_cast<size_t>(n)] = owner;
        cuts_.slot[static_cast<size_t>(n)] = static_cast<int>(mine.size());
        NodeCuts& here = mine.emplace_back(); // the subtree's come after it
        Winding own = node_winding(plane, [&](const auto& clip) {
            for (const Piece& piece : pieces) {
                if (!clip(piece.plane, piece.side == 0)) {
                    return false;
                }
            }
            return true;
        });
        std::vector<Piece> lists[2];
        const int children[2] = {front, back};
        for (const int c : children) {
            if (leaf(c)) {
                tree_.nodes[static_cast<size_t>(c)].bounds = empty_bounds();
            }
        }
        if (!own.empty()) {
            here.portal = true;
            if (leaf(front)) {
                add_bounds(tree_.nodes[static_cast<size_t>(front)].bounds, own);
                if (leaf(back)) {
                    add_bounds(tree_.nodes[static_cast<size_t>(back)].bounds, own);
                } else {
                    lists[1].push_back(Piece{own, plane, n, front, 1});
                }
            } else {
                lists[0].push_back(Piece{own, plane, n, back, 0});
            }
        }
        here.keeps.reserve(pieces.size());
        here.checks.reserve(pieces.size());
        if (!own.empty() && leaf(front) && leaf(back)) {
            here.finished.push_back(std::move(own));
        }
        Winding parts[2];
        for (Piece& piece : pieces) {
            const uint8_t keeps = cut_portal(piece.winding, piece.plane, piece.side, plane, parts[0], parts[1]);
            here.keeps.push_back(keeps);
            here.checks.push_back(portal_check(piece.origin, piece.other));
            if (keeps == 0) {
                here.finished.push_back(std::move(piece.winding));
                continue;
            }
            for (int k = 0; k < 2; ++k) {
                if ((keeps & (k == 0 ? KEEPS_FRONT : KEEPS_BACK)) == 0) {
                    continue;
                }
                const int c = children[k];
                if (!leaf(c)) {
                    lists[k].push_back(Piece{std::move(parts[k]), piece.plane, piece.origin, piece.other, piece.side});
                    continue;
                }
                add_bounds(tree_.nodes[static_cast<size_t>(c)].bounds, parts[k]);
                if (leaf(piece.other)) {
                    here.finished.push_back(std::move(parts[k]));
                }
            }
        }
        std::vector<Piece>().swap(pieces);
        // The node's portal comes to the back child cut by the whole front subtree.
        if (!lists[0].empty() && lists[0].front().origin == n) {
            const Piece& own_piece = lists[0].front();
            if (leaf(back)) {
                std::vector<Piece> down;
                cut_down(own_piece.winding, plane, n, front, down);
                for (const Piece& piece : down) {
                    add_bounds(tree_.nodes[static_cast<size_t>(back)].bounds, piece.winding);
                }
            } else {
                cut_down(own_piece.winding, plane, n, front, lists[1]);
            }
        }
        for (int k = 0; k < 2; ++k) {
            const int c = children[k];
            if (leaf(c)) {
                continue;
            }
            if (owner == 0 && size_[static_cast<size_t>(c)] <= alone_) {
                jobs_.push_back(Job{c, std::move(lists[k])});
            } else {
                cut(c, std::move(lists[k]), owner);
            }
        }
    }

    // The pieces node n's portal is cut into down the subtree of `at`, in
    // the order the making in order adds them to the list across: at each
    // node the pieces for leaves, front first, then those further down.
    void cut_down(const Winding& w, const Plane& portal_plane, int n, int at, std::vector<Piece>& out)
    {
        const BuildNode& node = tree_.nodes[static_cast<size_t>(at)];
        Winding parts[2];
        const uint8_t keeps = cut_portal(w, portal_plane, 0, tree_.planes.plane(node.plane), parts[0], parts[1]);
        for (int k = 0; k < 2; ++k) {
            if ((keeps & (k == 0 ? KEEPS_FRONT : KEEPS_BACK)) != 0 && leaf(node.children[k])) {
                out.push_back(Piece{std::move(parts[k]), portal_plane, n, node.children[k], 1});
            }
        }
        for (int k = 0; k < 2; ++k) {
            if ((keeps & (k == 0 ? KEEPS_FRONT : KEEPS_BACK)) != 0 && !leaf(node.children[k])) {
                cut_down(parts[k], portal_plane, n, node.children[k], out);
            }
        }
    }

    BuildTree& tree_;
    FoundCuts& cuts_;
    std::vector<size_t> size_; // nodes in each subtree
    size_t alone_ = 0;
    std::vector<Job> jobs_;
};

void clear_portals(BuildTree& tree)
{
    tree.portals.clear();
    for (BuildNode& node : tree.nodes) {
        node.portals.clear();
    }
}

} // namespace

void make_tree_portals(BuildTree& tree)
{
    // Made again after the detail split: start from none.
    clear_portals(tree);
    // About two portals a node: room for them all at once spares moving them
    // as they come, and fresh memory is slow to touch the first time. The
    // making after the detail split (more nodes) mostly finds room enough
    // left by the first.
    if (tree.portals.capacity() < 5 * tree.nodes.size() / 2) {
        tree.portals.reserve(4 * tree.nodes.size());
    }
    WorkerPool pool;
    if (pool.size() > 1 && tree.nodes.size() > 1) {
        PortalMaker maker(tree);
        maker.world_portals();
        std::vector<Piece> world;
        for (size_t p = 0; p < tree.portals.size(); ++p) {
            const BuildPortal& portal = tree.portals[p];
            world.push_back(Piece{portal.winding, portal.plane, -1 - static_cast<int>(p), portal.nodes[1], 0});
        }
        FoundCuts cuts(tree.nodes.size());
        CutFinder(tree, cuts).run(std::move(world), pool);
        const bool made = maker.make_from(0, cuts);
        // Freed where they were made.
        pool.run(cuts.kept.size(), [&](size_t k) { std::vector<NodeCuts>().swap(cuts.kept[k]); });
        if (made) {
            maker.close_gaps();
            return;
        }
        // Not as the cuts were foreseen: made again in order.
        clear_portals(tree);
    }
    PortalMaker maker(tree);
    maker.world_portals();
    maker.make(0);
    maker.close_gaps();
}

bool is_crack(const Winding& w)
{
    if (w.empty() || winding_area(w) < CRACK_AREA) {
        return true;
    }
    // The width of a convex winding is found square to one of its edges:
    // the least over the edges of the farthest corner from each.
    const size_t n = w.points.size();
    for (size_t i = 0; i < n; ++i) {
        const Vec3& a = w.points[i];
        const Vec3 along = sub(w.points[(i + 1) % n], a);
        const double edge = length(along);
        if (edge <= 0.0) {
            continue;
        }
        double farthest = 0.0;
        for (const Vec3& p : w.points) {
            farthest = std::max(farthest, length(cross(along, sub(p, a))) / edge);
        }
        if (farthest < CRACK_WIDTH) {
            return true;
        }
    }
    return false;
}

} // namespace mapgen

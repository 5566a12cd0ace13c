/*
 * Turns the built tree into the files' order. A pass from the last node to the first marks every
 * subtree whose leaves are all solid. A depth-first walk from the root then numbers the nodes in
 * preorder and gives each leaf, or each all-solid subtree, one cell. A last pass keeps the portals
 * that join two open cells, with the cell in front of the table's plane first. The walk must run
 * before the portal pass, because only the walk fills the map from build leaves to cells. cell_at
 * walks the finished nodes down to the cell that holds a point.
 */
#include "tools/mapgen/tree/level_bsp.h"

#include "tools/mapgen/tree/bsp_map.h"
#include "tools/mapgen/geometry/vec3.h"

namespace mapgen {

namespace {

class Flattener {
public:
    // cell_of_ starts at -1 for every build node, and only leaves that get a cell of their own are
    // given a number. Leaves merged into a solid cell and inner nodes stay -1.
    Flattener(const BuildTree& tree, LevelBsp& out) : tree_(tree), out_(out), cell_of_(tree.nodes.size(), -1)
    {
        solid_.resize(tree.nodes.size(), 0);
        // Going from the last node to the first settles each child before its parent, because in
        // the build tree children come after their parents.
        for (size_t n = tree.nodes.size(); n-- > 0;) {
            all_solid(static_cast<int>(n));
        }
    }

    // A node's child in the files: a node, or a cell.
    uint32_t place(int n, const Box& parent_box, Box& box)
    {
        const BuildNode& node = tree_.nodes[static_cast<size_t>(n)];
        // Bounds with lo above hi hold no point, because no portal reached the node, so the
        // parent's region stands in.
        box = node.bounds.lo[0] <= node.bounds.hi[0] ? node.bounds : parent_box;
        if (node.plane < 0 || solid_[static_cast<size_t>(n)] != 0) {
            LevelCell cell;
            cell.box = box;
            // A merged subtree (plane >= 0 here) is solid by construction. A leaf keeps its own
            // flag, which the fill has set for outside leaves.
            cell.solid = node.plane >= 0 || node.solid;
            if (node.plane < 0) {
                cell_of_[static_cast<size_t>(n)] = static_cast<int>(out_.cells.size());
                cell.leaf = n;
            }
            out_.cells.push_back(cell);
            return CHILD_CELL | static_cast<uint32_t>(out_.cells.size() - 1);
        }
        // The slot is taken before the children are placed, so this node gets its number in
        // preorder and its front subtree follows it.
        const size_t index = out_.nodes.size();
        out_.nodes.emplace_back();
        LevelNode flat;
        flat.plane = node.plane;
        flat.box = box;
        flat.front = place(node.children[0], box, flat.front_box);
        flat.back = place(node.children[1], box, flat.back_box);
        // The node is stored only now: placing the children grows out_.nodes, which may move it,
        // so a reference taken earlier could dangle.
        out_.nodes[index] = flat;
        return static_cast<uint32_t>(index);
    }

    // Room for the nodes and cells under n at once: growing them would move
    // them and touch fresh memory several times over.
    void reserve(int n)
    {
        size_t nodes = 0;
        size_t cells = 0;
        std::vector<int> stack{n};
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            const BuildNode& node = tree_.nodes[static_cast<size_t>(at)];
            // This is the same test as in place, so the counts match what place will push.
            if (node.plane < 0 || solid_[static_cast<size_t>(at)] != 0) {
                ++cells;
                continue;
            }
            ++nodes;
            stack.push_back(node.children[1]);
            stack.push_back(node.children[0]);
        }
        out_.nodes.reserve(nodes);
        out_.cells.reserve(cells);
    }

    void portals()
    {
        std::vector<int> kept;
        for (size_t i = 0; i < tree_.portals.size(); ++i) {
            const BuildPortal& p = tree_.portals[i];
            // Portals on the world's box, and portals dropped while cutting (nodes -1), have no
            // two cells to join.
            if (p.plane_index < 0 || p.nodes[0] < 0) {
                continue;
            }
            const int a = cell_of_[static_cast<size_t>(p.nodes[0])];
            const int b = cell_of_[static_cast<size_t>(p.nodes[1])];
            // A leaf merged into a solid subtree has no cell (-1), so its portals go too. The kept
            // ones are gathered first so that the output is reserved once.
            if (a >= 0 && b >= 0 && !out_.cells[static_cast<size_t>(a)].solid && !out_.cells[static_cast<size_t>(b)].solid) {
                kept.push_back(static_cast<int>(i));
            }
        }
        out_.portals.reserve(kept.size());
        for (const int i : kept) {
            const BuildPortal& p = tree_.portals[static_cast<size_t>(i)];
            const int a = cell_of_[static_cast<size_t>(p.nodes[0])];
            const int b = cell_of_[static_cast<size_t>(p.nodes[1])];
            LevelPortal portal;
            portal.winding = p.winding;
            portal.plane = p.plane_index;
            // The portal of a node lies on its plane facing +, front child first.
            const bool facing = dot(p.plane.normal, tree_.planes.plane(p.plane_index).normal) > 0.0;
            portal.cells[0] = facing ? a : b;
            portal.cells[1] = facing ? b : a;
            out_.portals.push_back(std::move(portal));
        }
    }

private:
    bool all_solid(int n)
    {
        const BuildNode& node = tree_.nodes[static_cast<size_t>(n)];
        if (node.plane < 0) {
            solid_[static_cast<size_t>(n)] = node.solid ? 1 : 0;
        } else {
            // Children come after their parents, so they are known.
            solid_[static_cast<size_t>(n)] = solid_[static_cast<size_t>(node.children[0])] != 0 &&
                                                     solid_[static_cast<size_t>(node.children[1])] != 0
                                                 ? 1
                                                 : 0;
        }
        return solid_[static_cast<size_t>(n)] != 0;
    }

    const BuildTree& tree_;
    LevelBsp& out_;
    std::vector<int> cell_of_;
    std::vector<uint8_t> solid_;
};

} // namespace

int LevelBsp::cell_at(const Vec3& p) const
{
    uint32_t n = 0;
    // Node numbers have CHILD_CELL clear, so the walk stops at the first child that has it set. A
    // point lying on a plane goes to the front.
    while ((n & CHILD_CELL) == 0) {
        const LevelNode& node = nodes[n];
        n = plane_distance(planes.plane(node.plane), p) >= 0.0 ? node.front : node.back;
    }
    return static_cast<int>(n & ~CHILD_CELL);
}

LevelBsp flatten_tree(const BuildTree& tree)
{
    LevelBsp out;
    out.world = tree.world;
    out.planes = tree.planes;
    Flattener flat(tree, out);
    if (tree.is_leaf(0)) {
        return out; // no structural brush: the fill left nothing open, nothing is written
    }
    Box root_box;
    flat.reserve(0);
    // place fills cell_of_, which portals() reads, so place has to run first.
    flat.place(0, tree.world, root_box);
    // The root's region is the whole world box, whatever its portal bounds gave.
    out.nodes[0].box = tree.world;
    flat.portals();
    return out;
}

} // namespace mapgen

#include "tools/mapgen/brush_bsp.h"

#include "tools/mapgen/vec3.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mapgen {

namespace {

// Pieces of a brush cut by a split keep corners this close to the plane whole.
constexpr double SPLIT_EPSILON = 1e-4;
// A cross-section of less area than this is no cut: the brush only grazes the plane.
constexpr double CUT_AREA_MIN = 1.0; // square units
// In nodes of more brushes than this only axis planes are tried while there are any.
constexpr size_t AXIAL_ONLY_ABOVE = 64;
// Fragments times candidate planes a node weighs at most. Tens of thousands
// of small brushes would weigh every plane against every brush at each node
// (hours); past this every n-th candidate is weighed.
constexpr size_t NODE_WEIGHINGS_MOST = size_t{1} << 22;

enum Sides { FRONT = 1, BACK = 2, CROSS = 3 };

struct Side {
    PlaneRef ref; // facing out of the brush
    Winding winding;
    bool tested = false; // a node on the way down lies on its plane
};

struct Fragment {
    std::vector<Side> sides;
    Box bounds{};
    bool solid = true; // false: drawn but open (illusionary, liquid)
};

bool axial(const Plane& p) { return p.normal[0] == 1.0 || p.normal[1] == 1.0 || p.normal[2] == 1.0; }

// Normals this close to parallel may belong to one surface written twice.
constexpr double PARALLEL_MIN = 0.999;

// Whether a side lies on the plane though its own plane is another entry: a
// wall whose brushes an editor wrote through rounded points gives planes a
// hundred-thousandth apart. A tree cut on both would hold a leaf between
// them thinner than the sorting's epsilon, which no brush crossing it could
// fill: an open crack through walls from the rooms to the void.
bool lies_on(const Side& s, const Plane& own, const Plane& p)
{
    return !s.winding.empty() && std::fabs(dot(own.normal, p.normal)) >= PARALLEL_MIN &&
           winding_side(s.winding, p) == WindingSide::ON;
}

class TreeBuilder {
public:
    explicit TreeBuilder(BuildTree& tree) : tree_(tree) {}

    int build(std::vector<Fragment> fragments)
    {
        const int index = static_cast<int>(tree_.nodes.size());
        tree_.nodes.emplace_back();
        build_at(index, std::move(fragments));
        return index;
    }

    // Carries the fragments down the finished tree and splits each open leaf
    // they reach by their planes; the new nodes remember that leaf as their cluster.
    void refine(int n, std::vector<Fragment> fragments)
    {
        if (fragments.empty()) {
            return;
        }
        const BuildNode& node = tree_.nodes[static_cast<size_t>(n)];
        if (node.plane < 0) {
            if (node.solid) {
                return;
            }
            const size_t first = tree_.nodes.size();
            build_at(n, std::move(fragments));
            for (size_t k = first; k < tree_.nodes.size(); ++k) {
                tree_.nodes[k].cluster = n;
            }
            return;
        }
        const int plane = node.plane;
        const int children[2] = {node.children[0], node.children[1]};
        std::vector<Fragment> sides[2];
        part(fragments, plane, sides[0], sides[1]);
        refine(children[0], std::move(sides[0]));
        refine(children[1], std::move(sides[1]));
    }

private:
    void build_at(int index, std::vector<Fragment> fragments)
    {
        const int plane = choose_plane(fragments);
        if (plane < 0) {
            tree_.nodes[static_cast<size_t>(index)].solid =
                std::any_of(fragments.begin(), fragments.end(), [](const Fragment& f) { return f.solid; });
            return;
        }
        tree_.nodes[static_cast<size_t>(index)].plane = plane;
        std::vector<Fragment> front;
        std::vector<Fragment> back;
        part(fragments, plane, front, back);
        const int f = build(std::move(front));
        tree_.nodes[static_cast<size_t>(index)].children[0] = f;
        const int b = build(std::move(back));
        tree_.nodes[static_cast<size_t>(index)].children[1] = b;
    }

    // Sorts (and splits) the fragments to the two sides of a plane; consumes them.
    void part(std::vector<Fragment>& fragments, int plane, std::vector<Fragment>& front, std::vector<Fragment>& back)
    {
        const Plane& p = tree_.planes.plane(plane);
        for (Fragment& f : fragments) {
            const int side = classify(f, plane, p);
            if (side == FRONT) {
                front.push_back(std::move(f));
            } else if (side == BACK) {
                back.push_back(std::move(f));
            } else {
                split(f, plane, p, front, back);
            }
        }
        fragments.clear();
        fragments.shrink_to_fit();
        mark_tested(front, plane, p);
        mark_tested(back, plane, p);
    }

    // The sides on the plane are cut along already; so are those that lie on
    // it as another entry.
    void mark_tested(std::vector<Fragment>& fragments, int plane, const Plane& p) const
    {
        for (Fragment& f : fragments) {
            for (Side& s : f.sides) {
                s.tested = s.tested || s.ref.index == plane || lies_on(s, tree_.planes.plane(s.ref.index), p);
            }
        }
    }

    int classify(const Fragment& f, int index, const Plane& p) const
    {
        for (const Side& s : f.sides) {
            if (s.ref.index == index) {
                return s.ref.opposite ? FRONT : BACK;
            }
            const Plane own = tree_.planes.plane(s.ref);
            if (lies_on(s, own, p)) {
                return dot(own.normal, p.normal) > 0.0 ? BACK : FRONT; // the brush lies behind its side
            }
        }
        // The box's nearest and farthest corners along the normal first.
        double lo = 0.0;
        double hi = 0.0;
        for (size_t k = 0; k < 3; ++k) {
            const double a = p.normal[k] * f.bounds.lo[k];
            const double b = p.normal[k] * f.bounds.hi[k];
            lo += std::min(a, b);
            hi += std::max(a, b);
        }
        if (hi - p.dist <= ON_EPSILON) {
            return BACK;
        }
        if (lo - p.dist >= -ON_EPSILON) {
            return FRONT;
        }
        if (axial(p)) {
            return CROSS;
        }
        int sides = 0;
        for (const Side& s : f.sides) {
            for (const Vec3& v : s.winding.points) {
                const double d = plane_distance(p, v);
                sides |= d > ON_EPSILON ? FRONT : d < -ON_EPSILON ? BACK : 0;
            }
            if (sides == CROSS) {
                break;
            }
        }
        return sides == 0 ? BACK : sides;
    }

    // The face plane of the node's brushes that best splits them, or -1 when
    // every face lies on a node above: the node is then a leaf.
    int choose_plane(const std::vector<Fragment>& fragments)
    {
        if (tried_.size() < static_cast<size_t>(tree_.planes.size())) {
            tried_.resize(static_cast<size_t>(tree_.planes.size()), 0);
        }
        bool any_axial = false;
        std::vector<int> candidates;
        ++epoch_;
        for (const Fragment& f : fragments) {
            for (const Side& s : f.sides) {
                if (s.tested || tried_[static_cast<size_t>(s.ref.index)] == epoch_) {
                    continue;
                }
                tried_[static_cast<size_t>(s.ref.index)] = epoch_;
                candidates.push_back(s.ref.index);
                any_axial = any_axial || axial(tree_.planes.plane(s.ref.index));
            }
        }
        if (any_axial && fragments.size() > AXIAL_ONLY_ABOVE) {
            candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                            [this](int c) { return !axial(tree_.planes.plane(c)); }),
                             candidates.end());
        }
        const size_t stride = 1 + candidates.size() * fragments.size() / NODE_WEIGHINGS_MOST;
        int best = -1;
        long best_value = 0;
        for (size_t i = 0; i < candidates.size(); i += stride) {
            const int c = candidates[i];
            const Plane& p = tree_.planes.plane(c);
            long front = 0;
            long back = 0;
            long splits = 0;
            long facing = 0;
            for (const Fragment& f : fragments) {
                const int side = classify(f, c, p);
                front += side == FRONT ? 1 : 0;
                back += side == BACK ? 1 : 0;
                splits += side == CROSS ? 1 : 0;
                for (const Side& s : f.sides) {
                    facing += s.ref.index == c ? 1 : 0;
                }
            }
            long value = 5 * facing - 5 * splits - std::labs(front - back);
            value += axial(p) ? 5 : 0;
            if (best < 0 || value > best_value) {
                best = c;
                best_value = value;
            }
        }
        return best;
    }

    void split(const Fragment& f, int index, const Plane& p, std::vector<Fragment>& front, std::vector<Fragment>& back)
    {
        Winding mid = base_winding(p);
        for (const Side& s : f.sides) {
            mid = clip_winding(mid, tree_.planes.plane(s.ref), false, SPLIT_EPSILON);
            if (mid.empty()) {
                break;
            }
        }
        if (mid.empty() || winding_area(mid) < CUT_AREA_MIN) {
            // Grazed: the brush goes whole to the side it reaches farther into.
            double most = 0.0;
            double least = 0.0;
            for (const Side& s : f.sides) {
                for (const Vec3& v : s.winding.points) {
                    most = std::max(most, plane_distance(p, v));
                    least = std::min(least, plane_distance(p, v));
                }
            }
            (most > -least ? front : back).push_back(f);
            return;
        }
        Fragment pieces[2];
        pieces[0].solid = f.solid;
        pieces[1].solid = f.solid;
        for (const Side& s : f.sides) {
            Winding w[2];
            split_winding(s.winding, p, w[0], w[1], SPLIT_EPSILON);
            for (int k = 0; k < 2; ++k) {
                if (!w[k].empty()) {
                    pieces[k].sides.push_back(Side{s.ref, w[k], s.tested});
                }
            }
        }
        pieces[0].sides.push_back(Side{PlaneRef{index, true}, reversed(mid), true});
        pieces[1].sides.push_back(Side{PlaneRef{index, false}, mid, true});
        for (int k = 0; k < 2; ++k) {
            if (pieces[k].sides.size() < 4) {
                continue; // a sliver of no volume
            }
            pieces[k].bounds = empty_bounds();
            for (const Side& s : pieces[k].sides) {
                add_bounds(pieces[k].bounds, s.winding);
            }
            (k == 0 ? front : back).push_back(std::move(pieces[k]));
        }
    }

    BuildTree& tree_;
    std::vector<unsigned> tried_;
    unsigned epoch_ = 0;
};

} // namespace

int BuildTree::leaf_at(const Vec3& p) const
{
    int n = 0;
    while (!is_leaf(n)) {
        const BuildNode& node = nodes[static_cast<size_t>(n)];
        n = node.children[plane_distance(planes.plane(node.plane), p) >= 0.0 ? 0 : 1];
    }
    return n;
}

namespace {

Fragment fragment_of(BuildTree& tree, const LevelBrush& brush, const std::vector<Winding>& windings)
{
    Fragment f;
    f.bounds = empty_bounds();
    for (size_t i = 0; i < brush.faces.size(); ++i) {
        const PlaneRef ref = tree.planes.add(brush.faces[i].plane);
        f.sides.push_back(Side{ref, windings[i], false});
        add_bounds(f.bounds, windings[i]);
    }
    return f;
}

} // namespace

BuildTree build_brush_tree(const LevelModel& level, const std::vector<std::vector<Winding>>& windings)
{
    BuildTree tree;
    tree.world = empty_bounds();
    std::vector<Fragment> fragments;
    for (size_t b = 0; b < level.brushes.size(); ++b) {
        const LevelBrush& brush = level.brushes[b];
        Fragment f = fragment_of(tree, brush, windings[b]);
        for (size_t k = 0; k < 3; ++k) {
            tree.world.lo[k] = std::min(tree.world.lo[k], f.bounds.lo[k]);
            tree.world.hi[k] = std::max(tree.world.hi[k], f.bounds.hi[k]);
        }
        if (brush.role == BrushRole::STRUCTURAL) {
            fragments.push_back(std::move(f));
        }
    }
    if (level.brushes.empty()) {
        tree.world = Box{};
    }
    for (size_t k = 0; k < 3; ++k) {
        tree.world.lo[k] -= WORLD_MARGIN;
        tree.world.hi[k] += WORLD_MARGIN;
    }
    TreeBuilder(tree).build(std::move(fragments));
    return tree;
}

void split_detail_leaves(BuildTree& tree, const LevelModel& level, const std::vector<std::vector<Winding>>& windings)
{
    std::vector<Fragment> fragments;
    for (size_t b = 0; b < level.brushes.size(); ++b) {
        const BrushRole role = level.brushes[b].role;
        if (role == BrushRole::DETAIL || role == BrushRole::ILLUSIONARY || role == BrushRole::LIQUID) {
            fragments.push_back(fragment_of(tree, level.brushes[b], windings[b]));
            // A cut-out's inside is open: the floor it stands on shows through its holes.
            fragments.back().solid = role == BrushRole::DETAIL && !level.brushes[b].cut_out;
        }
    }
    if (!fragments.empty() && !tree.is_leaf(0)) {
        TreeBuilder(tree).refine(0, std::move(fragments));
    }
}

} // namespace mapgen

#include "tools/mapgen/hull_tree.h"

#include "tools/mapgen/hull_fragment.h"
#include "tools/mapgen/vec3.h"
#include "tools/mapgen/worker_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace mapgen {

namespace {

// In nodes of more fragments than this only axis planes are weighed while
// any is left: a slanted plane is weighed corner by corner.
constexpr size_t SLANTED_AT_MOST = 8;

// What fills a region whole.
struct Fill {
    int32_t contents = VOLUME_AIR;
    std::vector<int32_t> triggers; // ascending
    bool operator<(const Fill& o) const
    {
        return contents != o.contents ? contents < o.contents : triggers < o.triggers;
    }
};

// Whether some of the region inside the brush would answer otherwise than
// the rest: a solid under a greater one, or a zone already listed, does not.
bool matters(const HullBrush& b, const Fill& fill)
{
    return b.zone ? !std::binary_search(fill.triggers.begin(), fill.triggers.end(), b.contents)
                  : b.contents > fill.contents;
}

void add_to(Fill& fill, const HullBrush& b)
{
    if (!b.zone) {
        fill.contents = std::max(fill.contents, b.contents);
    } else if (matters(b, fill)) {
        fill.triggers.insert(std::lower_bound(fill.triggers.begin(), fill.triggers.end(), b.contents), b.contents);
    }
}

int axis_of(const Vec3& n)
{
    for (size_t k = 0; k < 3; ++k) {
        if (std::fabs(n[k]) == 1.0) {
            return static_cast<int>(k);
        }
    }
    return -1;
}

// A split's worth: sides it settles, less the fragments it cuts in two (the
// most: each part needs its own splits below) and the difference between
// the two sides' counts.
long worth(long facing, long front, long back, long cut)
{
    return 5 * facing - 10 * cut - std::labs(front - back);
}

// One leaf for each answer: the walks only read a leaf, so every region
// answering the same shares it.
uint32_t shared_leaf(std::map<Fill, uint32_t>& leaves, const Fill& fill, const Box& region, VolumeMap& out)
{
    const auto found = leaves.find(fill);
    if (found != leaves.end()) {
        return found->second;
    }
    VolumeLeaf leaf;
    leaf.box = region;
    leaf.contents = fill.contents;
    leaf.triggers = fill.triggers;
    out.leaves.push_back(leaf);
    const uint32_t element = CHILD_CELL | static_cast<uint32_t>(out.leaves.size() - 1);
    leaves.emplace(fill, element);
    return element;
}

class HullTreeBuilder {
public:
    HullTreeBuilder(const std::vector<HullBrush>& brushes, const Box& region, VolumeMap& out)
        : brushes_(brushes), region_(region), out_(out)
    {
    }

    // The element answering for the region the fragments lie in.
    uint32_t build(std::vector<HullFragment> fragments, Fill fill, const int depth)
    {
        if (out_.too_large || out_.nodes.size() >= VOLUME_NODES_MOST || depth > VOLUME_DEPTH_MAX) {
            out_.too_large = true;
            return leaf(fill);
        }
        for (const HullFragment& f : fragments) {
            if (f.whole()) {
                add_to(fill, brushes_[f.brush]);
            }
        }
        std::erase_if(fragments,
                      [&](const HullFragment& f) { return f.whole() || !matters(brushes_[f.brush], fill); });
        if (fragments.empty()) {
            return leaf(fill);
        }
        const Plane split = choose(fragments);
        std::vector<HullFragment> front;
        std::vector<HullFragment> back;
        part(fragments, split, front, back);
        // Parents before their children, as the files have always had them.
        const size_t index = out_.nodes.size();
        out_.nodes.emplace_back();
        const uint32_t front_element = build(std::move(front), fill, depth + 1);
        const uint32_t back_element = build(std::move(back), fill, depth + 1);
        if (front_element == back_element) {
            // One leaf answers on both sides; below lies no node to drop.
            out_.nodes.pop_back();
            return front_element;
        }
        VolumeNode& node = out_.nodes[index];
        node.normal = split.normal;
        node.distance = -split.dist;
        node.front = front_element;
        node.back = back_element;
        return static_cast<uint32_t>(index);
    }

    // Sorts (and cuts) the fragments to the plane's sides, settling the
    // sides that lie on it; consumes them.
    static void part(std::vector<HullFragment>& fragments, const Plane& split, std::vector<HullFragment>& front,
                     std::vector<HullFragment>& back)
    {
        for (HullFragment& f : fragments) {
            switch (fragment_side(f, split)) {
            case PlaneSide::FRONT:
                front.push_back(std::move(f));
                break;
            case PlaneSide::BACK:
                back.push_back(std::move(f));
                break;
            case PlaneSide::ACROSS: {
                HullFragment parts[2];
                split_fragment(f, split, parts[0], parts[1]);
                for (int k = 0; k < 2; ++k) {
                    if (!parts[k].empty()) {
                        (k == 0 ? front : back).push_back(std::move(parts[k]));
                    }
                }
                break;
            }
            }
        }
        fragments.clear();
        fragments.shrink_to_fit();
        for (HullFragment& f : front) {
            settle_sides(f, flipped(split));
        }
        for (HullFragment& f : back) {
            settle_sides(f, split);
        }
    }

    // An unsettled side's plane: among many fragments, the axis plane worth
    // most by the fragments' bounds; among few, or with no axis plane left,
    // any plane worth most by the fragments' corners.
    static Plane choose(const std::vector<HullFragment>& fragments)
    {
        bool any_axial = false;
        for (const HullFragment& f : fragments) {
            for (const FragmentSide& s : f.sides) {
                any_axial = any_axial || (!s.settled && axis_of(s.plane.normal) >= 0);
            }
        }
        return any_axial && fragments.size() > SLANTED_AT_MOST ? best_axial(fragments) : best_of_all(fragments);
    }

private:
    uint32_t leaf(const Fill& fill) { return shared_leaf(leaves_, fill, region_, out_); }

    static Plane best_axial(const std::vector<HullFragment>& fragments)
    {
        std::array<std::vector<double>, 3> lows;
        std::array<std::vector<double>, 3> highs;
        for (const HullFragment& f : fragments) {
            for (size_t k = 0; k < 3; ++k) {
                lows[k].push_back(f.bounds.lo[k]);
                highs[k].push_back(f.bounds.hi[k]);
            }
        }
        for (size_t k = 0; k < 3; ++k) {
            std::sort(lows[k].begin(), lows[k].end());
            std::sort(highs[k].begin(), highs[k].end());
        }
        const auto count = [](const std::vector<double>& v, double from, double to) {
            return static_cast<long>(std::upper_bound(v.begin(), v.end(), to) - std::lower_bound(v.begin(), v.end(), from));
        };
        // Each axis plane once, however many sides lie on it.
        std::vector<std::pair<size_t, double>> planes;
        for (const HullFragment& f : fragments) {
            for (const FragmentSide& s : f.sides) {
                const int axis = axis_of(s.plane.normal);
                if (!s.settled && axis >= 0) {
                    const size_t k = static_cast<size_t>(axis);
                    planes.emplace_back(k, s.plane.normal[k] * s.plane.dist);
                }
            }
        }
        std::sort(planes.begin(), planes.end());
        planes.erase(std::unique(planes.begin(), planes.end()), planes.end());
        const long all = static_cast<long>(fragments.size());
        bool found = false;
        Plane best{};
        long best_worth = 0;
        for (const auto& [k, at] : planes) {
            const long back = count(highs[k], -HUGE_VAL, at + FRAGMENT_EPSILON);
            const long front = count(lows[k], at - FRAGMENT_EPSILON, HUGE_VAL);
            const long facing = count(highs[k], at - FRAGMENT_EPSILON, at + FRAGMENT_EPSILON) +
                                count(lows[k], at - FRAGMENT_EPSILON, at + FRAGMENT_EPSILON);
            const long value = worth(facing, front, back, std::max(0L, all - front - back));
            if (!found || value > best_worth) {
                found = true;
                Vec3 n{};
                n[k] = 1.0;
                best = Plane{n, at};
                best_worth = value;
            }
        }
        return best;
    }

    static Plane best_of_all(const std::vector<HullFragment>& fragments)
    {
        // Each plane once, with the number of unsettled sides on it.
        std::vector<std::pair<std::array<double, 4>, long>> planes;
        for (const HullFragment& f : fragments) {
            for (const FragmentSide& s : f.sides) {
                if (!s.settled) {
                    const Vec3& n = s.plane.normal;
                    planes.push_back({{n[0], n[1], n[2], s.plane.dist}, 1});
                }
            }
        }
        std::sort(planes.begin(), planes.end());
        size_t kept = 0;
        for (size_t i = 0; i < planes.size(); ++i) {
            if (kept > 0 && planes[kept - 1].first == planes[i].first) {
                ++planes[kept - 1].second;
            } else {
                planes[kept++] = planes[i];
            }
        }
        planes.resize(kept);
        bool found = false;
        Plane best{};
        long best_worth = 0;
        for (const auto& [p, facing] : planes) {
            const Plane plane{{p[0], p[1], p[2]}, p[3]};
            long counts[3] = {0, 0, 0};
            for (const HullFragment& o : fragments) {
                ++counts[static_cast<int>(fragment_side(o, plane))];
            }
            const long value = worth(facing, counts[static_cast<int>(PlaneSide::FRONT)],
                                     counts[static_cast<int>(PlaneSide::BACK)],
                                     counts[static_cast<int>(PlaneSide::ACROSS)]) +
                               (axis_of(plane.normal) >= 0 ? 5 : 0);
            if (!found || value > best_worth) {
                found = true;
                best = plane;
                best_worth = value;
            }
        }
        return best;
    }

    const std::vector<HullBrush>& brushes_;
    Box region_;
    VolumeMap& out_;
    std::map<Fill, uint32_t> leaves_;
};

} // namespace

namespace {

// Trees whose tops are split a level at a time, the nodes of a level shared
// among the workers, until the subtrees are small enough to be built alone
// each on a worker; then each tree is put together in the order one thread
// would have made it, so that the files do not depend on the workers.
class SharedHullTrees {
public:
    explicit SharedHullTrees(const std::vector<HullTreeJob>& jobs) : trees_(jobs.size())
    {
        for (size_t t = 0; t < jobs.size(); ++t) {
            trees_[t].brushes = jobs[t].brushes;
            trees_[t].region = jobs[t].region;
        }
    }

    void build(std::vector<VolumeMap>& outs, std::vector<uint32_t>& roots)
    {
        WorkerPool pool;
        std::vector<Open> level;
        for (size_t t = 0; t < trees_.size(); ++t) {
            Open open;
            open.tree = t;
            const std::vector<HullBrush>& brushes = *trees_[t].brushes;
            open.fragments.resize(brushes.size());
            pool.run_ranges(brushes.size(), 64, [&](size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i) {
                    open.fragments[i] = brush_fragment(brushes[i], static_cast<uint32_t>(i));
                }
            });
            std::erase_if(open.fragments, [](const HullFragment& f) { return f.empty(); });
            // Subtrees of about this many fragments: some dozens a worker.
            trees_[t].share_below = std::max<size_t>(SHARED_FRAGMENTS_LEAST, open.fragments.size() / SUBTREES_AIMED);
            level.push_back(std::move(open));
        }
        while (!level.empty()) {
            std::vector<Split> splits(level.size());
            pool.run(level.size(), [&](size_t i) { split(level[i], splits[i]); });
            std::vector<Open> next;
            for (size_t i = 0; i < level.size(); ++i) {
                Open& open = level[i];
                Tree& tree = trees_[open.tree];
                Split& s = splits[i];
                Ref ref;
                if (s.pending) {
                    ref.kind = Ref::PENDING;
                    ref.index = pending_.size();
                    pending_.push_back({open.tree, std::move(open.fragments), std::move(open.fill), open.depth});
                } else if (s.filled) {
                    ref.kind = Ref::FILLED;
                    ref.fill = std::move(open.fill);
                } else {
                    ref.kind = Ref::TOP;
                    ref.index = tree.top.size();
                    tree.top.push_back(TopNode{s.plane, {}});
                    for (int side = 0; side < 2; ++side) {
                        next.push_back(Open{open.tree, std::move(s.sides[side]), open.fill, open.depth + 1,
                                            static_cast<int>(ref.index), side});
                    }
                }
                (open.parent < 0 ? tree.root : tree.top[static_cast<size_t>(open.parent)].children[open.side]) = ref;
            }
            level = std::move(next);
        }
        std::vector<VolumeMap> parts(pending_.size());
        std::vector<uint32_t> part_roots(pending_.size());
        pool.run(pending_.size(), [&](size_t i) {
            Pending& p = pending_[i];
            const Tree& tree = trees_[p.tree];
            part_roots[i] =
                HullTreeBuilder(*tree.brushes, tree.region, parts[i]).build(std::move(p.fragments), p.fill, p.depth);
        });
        outs.assign(trees_.size(), VolumeMap{});
        roots.assign(trees_.size(), 0);
        for (size_t t = 0; t < trees_.size(); ++t) {
            Placer placer{trees_[t], outs[t], parts, part_roots};
            roots[t] = placer.place(trees_[t].root);
            outs[t].too_large = outs[t].too_large || outs[t].nodes.size() > VOLUME_NODES_MOST;
        }
        for (size_t i = 0; i < parts.size(); ++i) {
            outs[pending_[i].tree].too_large = outs[pending_[i].tree].too_large || parts[i].too_large;
        }
    }

private:
    static constexpr size_t SHARED_FRAGMENTS_LEAST = 256;
    static constexpr size_t SUBTREES_AIMED = 256;

    // A node of a tree's top, a region's answer, or a subtree left for a worker.
    struct Ref {
        enum Kind { TOP, FILLED, PENDING } kind = FILLED;
        size_t index = 0; // of the tree's top or of pending_
        Fill fill;
    };
    struct TopNode {
        Plane split{};
        Ref children[2];
    };
    struct Tree {
        const std::vector<HullBrush>* brushes = nullptr;
        Box region{};
        size_t share_below = 0;
        std::vector<TopNode> top;
        Ref root;
    };
    // A region of a tree's top still to split, and where its answer goes.
    struct Open {
        size_t tree = 0;
        std::vector<HullFragment> fragments;
        Fill fill;
        int depth = 0;
        int parent = -1; // of the tree's top; -1: the root
        int side = 0;
    };
    struct Split {
        bool pending = false;
        bool filled = false;
        Plane plane{};
        std::vector<HullFragment> sides[2];
    };
    struct Pending {
        size_t tree = 0;
        std::vector<HullFragment> fragments;
        Fill fill;
        int depth = 0;
    };

    // As HullTreeBuilder::build does at a node, or the node left pending.
    void split(Open& open, Split& out) const
    {
        const Tree& tree = trees_[open.tree];
        if (open.fragments.size() < tree.share_below || open.depth > VOLUME_DEPTH_MAX) {
            out.pending = true;
            return;
        }
        const std::vector<HullBrush>& brushes = *tree.brushes;
        for (const HullFragment& f : open.fragments) {
            if (f.whole()) {
                add_to(open.fill, brushes[f.brush]);
            }
        }
        std::erase_if(open.fragments,
                      [&](const HullFragment& f) { return f.whole() || !matters(brushes[f.brush], open.fill); });
        if (open.fragments.empty()) {
            out.filled = true;
            return;
        }
        out.plane = HullTreeBuilder::choose(open.fragments);
        HullTreeBuilder::part(open.fragments, out.plane, out.sides[0], out.sides[1]);
    }

    // Puts one tree together into its map.
    struct Placer {
        const Tree& tree;
        VolumeMap& out;
        const std::vector<VolumeMap>& parts;
        const std::vector<uint32_t>& part_roots;
        std::map<Fill, uint32_t> leaves{};

        uint32_t leaf(const Fill& fill) { return shared_leaf(leaves, fill, tree.region, out); }

        // A worker's subtree: parents before children, leaves in the order
        // they are first met, as one thread numbers them.
        uint32_t copy(const VolumeMap& part, uint32_t element)
        {
            if ((element & CHILD_CELL) != 0) {
                const VolumeLeaf& l = part.leaves[element & ~CHILD_CELL];
                return leaf(Fill{l.contents, l.triggers});
            }
            const VolumeNode& from = part.nodes[element];
            const size_t index = out.nodes.size();
            out.nodes.emplace_back();
            VolumeNode node = from;
            node.front = copy(part, from.front);
            node.back = copy(part, from.back);
            out.nodes[index] = node;
            return static_cast<uint32_t>(index);
        }

        uint32_t place(const Ref& ref)
        {
            if (ref.kind == Ref::FILLED) {
                return leaf(ref.fill);
            }
            if (ref.kind == Ref::PENDING) {
                return copy(parts[ref.index], part_roots[ref.index]);
            }
            const TopNode& top = tree.top[ref.index];
            const size_t index = out.nodes.size();
            out.nodes.emplace_back();
            const uint32_t front = place(top.children[0]);
            const uint32_t back = place(top.children[1]);
            if (front == back) {
                out.nodes.pop_back();
                return front;
            }
            VolumeNode& node = out.nodes[index];
            node.normal = top.split.normal;
            node.distance = -top.split.dist;
            node.front = front;
            node.back = back;
            return static_cast<uint32_t>(index);
        }
    };

    std::vector<Tree> trees_;
    std::vector<Pending> pending_;
};

} // namespace

uint32_t moved_element(uint32_t element, size_t nodes, size_t leaves)
{
    return (element & CHILD_CELL) != 0 ? CHILD_CELL | static_cast<uint32_t>((element & ~CHILD_CELL) + leaves)
                                       : static_cast<uint32_t>(element + nodes);
}

std::vector<uint32_t> build_hull_trees(const std::vector<HullTreeJob>& jobs, std::vector<VolumeMap>& outs)
{
    std::vector<uint32_t> roots;
    SharedHullTrees(jobs).build(outs, roots);
    return roots;
}

uint32_t append_tree(const VolumeMap& tree, uint32_t root, VolumeMap& out)
{
    const size_t nodes = out.nodes.size();
    const size_t leaves = out.leaves.size();
    out.too_large = out.too_large || tree.too_large;
    for (const VolumeNode& n : tree.nodes) {
        out.nodes.push_back(n);
        out.nodes.back().front = moved_element(n.front, nodes, leaves);
        out.nodes.back().back = moved_element(n.back, nodes, leaves);
    }
    out.leaves.insert(out.leaves.end(), tree.leaves.begin(), tree.leaves.end());
    return moved_element(root, nodes, leaves);
}

uint32_t build_hull_tree(const std::vector<HullBrush>& brushes, const Box& region, VolumeMap& out)
{
    std::vector<VolumeMap> trees;
    const std::vector<uint32_t> roots = build_hull_trees({HullTreeJob{&brushes, region}}, trees);
    return append_tree(trees[0], roots[0], out);
}

} // namespace mapgen

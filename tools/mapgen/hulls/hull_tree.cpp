#include "tools/mapgen/hulls/hull_tree.h"

#include "tools/mapgen/hulls/hull_fragment.h"
#include "tools/mapgen/common/parted_runs.h"
#include "tools/mapgen/geometry/many_faces.h"
#include "tools/mapgen/geometry/vec3.h"
#include "tools/mapgen/common/worker_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>

namespace mapgen {

namespace {

// In nodes of more fragments than this only axis planes are weighed while
// any is left: a slanted plane is weighed corner by corner.
constexpr size_t SLANTED_AT_MOST = 8;
// A node's fragments shared among the workers go in ranges of this many;
// the ranges are the same whatever the number of workers.
constexpr size_t SHARED_RANGE = 256;
// A fragment of more sides than this left to settle is cut through its
// middle first: each side's plane splits off one side, and a grown brush of
// thousands of sides would hang a chain of thousands of nodes, deeper than
// the engine follows. Halves share its sides: depth ~ log2(pieces) + this.
constexpr size_t MANY_SIDES = 256;

// work(range, begin, end) over 0 .. count in ranges of SHARED_RANGE on the
// workers, or in one range on this thread without them.
void over_ranges(WorkerPool* pool, size_t count, const std::function<void(size_t, size_t, size_t)>& work)
{
    if (pool == nullptr) {
        work(0, 0, count);
        return;
    }
    pool->run_ranges(count, SHARED_RANGE, [&](size_t begin, size_t end) { work(begin / SHARED_RANGE, begin, end); });
}

size_t ranges_of(WorkerPool* pool, size_t count)
{
    return pool == nullptr ? 1 : (count + SHARED_RANGE - 1) / SHARED_RANGE;
}

// The first of count candidates worth most by weigh(i), count when there is
// none; weighed on the workers with a pool, the same one.
template <typename Weigh>
size_t first_worth_most(WorkerPool* pool, size_t count, const Weigh& weigh)
{
    std::vector<std::pair<size_t, long>> bests(ranges_of(pool, count), {count, 0});
    over_ranges(pool, count, [&](size_t range, size_t begin, size_t end) {
        auto& [at, most] = bests[range];
        for (size_t i = begin; i < end; ++i) {
            const long value = weigh(i);
            if (at == count || value > most) {
                at = i;
                most = value;
            }
        }
    });
    size_t best = count;
    long most = 0;
    for (const auto& [at, value] : bests) {
        if (at != count && (best == count || value > most)) {
            best = at;
            most = value;
        }
    }
    return best;
}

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
    // sides that lie on it; consumes them. With a pool, on its workers: each
    // side's fragments come in the same order.
    static void part(std::vector<HullFragment>& fragments, const Plane& split, std::vector<HullFragment>& front,
                     std::vector<HullFragment>& back, WorkerPool* pool = nullptr)
    {
        part_in_runs(pool, fragments, SHARED_RANGE, front, back,
                     [&split](HullFragment* begin, HullFragment* end, std::vector<HullFragment>& to_front,
                              std::vector<HullFragment>& to_back) { part_run(begin, end, split, to_front, to_back); });
        fragments.clear();
        fragments.shrink_to_fit();
    }

    // An unsettled side's plane: among many fragments, the axis plane worth
    // most by the fragments' bounds; among few, or with no axis plane left,
    // any plane worth most by the fragments' corners. With a pool, the same
    // plane weighed on its workers.
    static Plane choose(const std::vector<HullFragment>& fragments, WorkerPool* pool = nullptr)
    {
        if (const std::optional<Plane> middle = middle_cut(fragments)) {
            return *middle;
        }
        std::vector<uint8_t> axial(ranges_of(pool, fragments.size()), 0);
        over_ranges(pool, fragments.size(), [&](size_t range, size_t begin, size_t end) {
            for (size_t i = begin; i < end && axial[range] == 0; ++i) {
                for (const FragmentSide& s : fragments[i].sides) {
                    axial[range] = axial[range] != 0 || (!s.settled && axis_of(s.plane.normal) >= 0) ? 1 : 0;
                }
            }
        });
        const bool any_axial = std::find(axial.begin(), axial.end(), 1) != axial.end();
        return any_axial && fragments.size() > SLANTED_AT_MOST ? best_axial(fragments, pool)
                                                               : best_of_all(fragments, pool);
    }

private:
    // An axis plane through the middle of the fragment of most sides left
    // to settle, when one has more than MANY_SIDES and is wide enough to cut.
    static std::optional<Plane> middle_cut(const std::vector<HullFragment>& fragments)
    {
        const HullFragment* most = most_open_fragment(
            fragments, MANY_SIDES, [](const HullFragment&) { return true; },
            [](const FragmentSide& s) { return !s.settled; });
        if (most == nullptr) {
            return std::nullopt;
        }
        const Box& b = most->bounds;
        const size_t axis = widest_axis(b);
        // Whole units: the cuts of neighbouring pieces line up.
        const double at = std::round(0.5 * (b.lo[axis] + b.hi[axis]));
        if (at <= b.lo[axis] + 1.0 || at >= b.hi[axis] - 1.0) {
            return std::nullopt;
        }
        Vec3 n{};
        n[axis] = 1.0;
        return Plane{n, at};
    }

    uint32_t leaf(const Fill& fill) { return shared_leaf(leaves_, fill, region_, out_); }

    // The fragments of begin .. end sorted to the plane's sides, in order.
    static void part_run(HullFragment* begin, HullFragment* end, const Plane& split, std::vector<HullFragment>& front,
                         std::vector<HullFragment>& back)
    {
        for (HullFragment* at = begin; at != end; ++at) {
            HullFragment& f = *at;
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
        for (HullFragment& f : front) {
            settle_sides(f, flipped(split));
        }
        for (HullFragment& f : back) {
            settle_sides(f, split);
        }
    }

    static Plane best_axial(const std::vector<HullFragment>& fragments, WorkerPool* pool)
    {
        // Each axis's lows, then each axis's highs, sorted.
        std::array<std::vector<double>, 6> ends;
        for (std::vector<double>& e : ends) {
            e.resize(fragments.size());
        }
        // Each axis plane once, however many sides lie on it.
        std::vector<std::vector<std::pair<size_t, double>>> found(ranges_of(pool, fragments.size()));
        over_ranges(pool, fragments.size(), [&](size_t range, size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                for (size_t k = 0; k < 3; ++k) {
                    ends[k][i] = fragments[i].bounds.lo[k];
                    ends[3 + k][i] = fragments[i].bounds.hi[k];
                }
                for (const FragmentSide& s : fragments[i].sides) {
                    const int axis = axis_of(s.plane.normal);
                    if (!s.settled && axis >= 0) {
                        const size_t k = static_cast<size_t>(axis);
                        found[range].emplace_back(k, s.plane.normal[k] * s.plane.dist);
                    }
                }
            }
            std::sort(found[range].begin(), found[range].end());
            found[range].erase(std::unique(found[range].begin(), found[range].end()), found[range].end());
        });
        const auto sort_ends = [&ends](size_t e) { std::sort(ends[e].begin(), ends[e].end()); };
        if (pool != nullptr) {
            pool->run(ends.size(), sort_ends);
        } else {
            for (size_t e = 0; e < ends.size(); ++e) {
                sort_ends(e);
            }
        }
        // The ranges' planes merged two by two, each round on the workers
        // (there are several ranges only with a pool).
        for (size_t step = 1; step < found.size(); step *= 2) {
            pool->run((found.size() + 2 * step - 1) / (2 * step), [&found, step](size_t pair) {
                std::vector<std::pair<size_t, double>>& into = found[2 * pair * step];
                if (2 * pair * step + step < found.size()) {
                    std::vector<std::pair<size_t, double>>& from = found[2 * pair * step + step];
                    std::vector<std::pair<size_t, double>> merged;
                    merged.reserve(into.size() + from.size());
                    std::merge(into.begin(), into.end(), from.begin(), from.end(), std::back_inserter(merged));
                    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
                    into = std::move(merged);
                    from = {};
                }
            });
        }
        const std::vector<std::pair<size_t, double>> planes = std::move(found[0]);
        const auto count = [](const std::vector<double>& v, double from, double to) {
            return static_cast<long>(std::upper_bound(v.begin(), v.end(), to) - std::lower_bound(v.begin(), v.end(), from));
        };
        const long all = static_cast<long>(fragments.size());
        const size_t best = first_worth_most(pool, planes.size(), [&](size_t i) {
            const auto& [k, at] = planes[i];
            const std::vector<double>& lows = ends[k];
            const std::vector<double>& highs = ends[3 + k];
            const long back = count(highs, -HUGE_VAL, at + FRAGMENT_EPSILON);
            const long front = count(lows, at - FRAGMENT_EPSILON, HUGE_VAL);
            const long facing = count(highs, at - FRAGMENT_EPSILON, at + FRAGMENT_EPSILON) +
                                count(lows, at - FRAGMENT_EPSILON, at + FRAGMENT_EPSILON);
            return worth(facing, front, back, std::max(0L, all - front - back));
        });
        if (best == planes.size()) {
            return Plane{};
        }
        Vec3 n{};
        n[planes[best].first] = 1.0;
        return Plane{n, planes[best].second};
    }

    static Plane best_of_all(const std::vector<HullFragment>& fragments, WorkerPool* pool)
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
        const auto plane_of = [&planes](size_t i) {
            const std::array<double, 4>& p = planes[i].first;
            return Plane{{p[0], p[1], p[2]}, p[3]};
        };
        const size_t best = first_worth_most(pool, planes.size(), [&](size_t i) {
            const Plane plane = plane_of(i);
            long counts[3] = {0, 0, 0};
            for (const HullFragment& o : fragments) {
                ++counts[static_cast<int>(fragment_side(o, plane))];
            }
            return worth(planes[i].second, counts[static_cast<int>(PlaneSide::FRONT)],
                         counts[static_cast<int>(PlaneSide::BACK)], counts[static_cast<int>(PlaneSide::ACROSS)]) +
                   (axis_of(plane.normal) >= 0 ? 5 : 0);
        });
        return best < planes.size() ? plane_of(best) : Plane{};
    }

    const std::vector<HullBrush>& brushes_;
    Box region_;
    VolumeMap& out_;
    std::map<Fill, uint32_t> leaves_;
};

} // namespace

namespace {

// A tree's element once its nodes and leaves follow `nodes` and `leaves` others.
uint32_t moved_element(uint32_t element, size_t nodes, size_t leaves)
{
    return (element & CHILD_CELL) != 0 ? CHILD_CELL | static_cast<uint32_t>((element & ~CHILD_CELL) + leaves)
                                       : static_cast<uint32_t>(element + nodes);
}

// The trees' tops are split node by node on the workers, each node as soon
// as its parent is split, the largest first, until the subtrees are small
// enough to be built alone each on a worker; then each tree is laid out in
// the order one thread would have made it, so that the files do not depend
// on the workers, and its subtrees copied into place on the workers.
class SharedHullTrees {
public:
    explicit SharedHullTrees(const std::vector<HullTreeJob>& jobs) : trees_(jobs.size())
    {
        for (size_t t = 0; t < jobs.size(); ++t) {
            trees_[t].brushes = jobs[t].brushes;
            trees_[t].region = jobs[t].region;
        }
    }

    std::vector<VolumeTreeMap> build(VolumeMap& out)
    {
        WorkerPool pool;
        start(pool);
        split_largest(pool);
        pool.run(pool.size(), [this](size_t) { serve(); });
        return lay_out(pool, out);
    }

private:
    static constexpr size_t SHARED_FRAGMENTS_LEAST = 256;
    static constexpr size_t SUBTREES_AIMED = 256;
    // Fewer fragments are not worth sharing among the workers.
    static constexpr size_t SHARED_SPLIT_LEAST = 512;

    // A node of a tree's top, a region's answer, or a subtree built alone.
    struct Ref {
        enum Kind { TOP, FILLED, SUBTREE } kind = FILLED;
        size_t index = 0; // of the tree's top or of subtrees_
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
        std::deque<TopNode> top; // grows while the workers hold references to its nodes' children
        Ref root;
    };
    // A region of a tree's top still to split, and where its answer goes.
    struct Task {
        size_t tree = 0;
        std::vector<HullFragment> fragments;
        Fill fill;
        int depth = 0;
        Ref* answer = nullptr;
        bool operator<(const Task& o) const { return fragments.size() < o.fragments.size(); }
    };
    struct Subtree {
        VolumeMap map;
        uint32_t root = 0;
    };

    // Each tree's root region with the fragments of its brushes, made on the workers.
    void start(WorkerPool& pool)
    {
        std::vector<std::vector<HullFragment>> fragments(trees_.size());
        std::vector<size_t> sizes;
        for (size_t t = 0; t < trees_.size(); ++t) {
            fragments[t].resize(trees_[t].brushes->size());
            sizes.push_back(fragments[t].size());
        }
        pool.run_lists(sizes, 64, [&](size_t t, size_t i) {
            fragments[t][i] = brush_fragment((*trees_[t].brushes)[i], static_cast<uint32_t>(i));
        });
        pool.run(trees_.size(), [&](size_t t) {
            std::erase_if(fragments[t], [](const HullFragment& f) { return f.empty(); });
        });
        for (size_t t = 0; t < trees_.size(); ++t) {
            // Subtrees of about this many fragments: some dozens a worker.
            trees_[t].share_below = std::max<size_t>(SHARED_FRAGMENTS_LEAST, fragments[t].size() / SUBTREES_AIMED);
            tasks_.push_back(Task{t, std::move(fragments[t]), Fill{}, 0, &trees_[t].root});
        }
        std::make_heap(tasks_.begin(), tasks_.end());
        unfinished_ = tasks_.size();
    }

    // While a region holds more than its share of all the fragments left to
    // split, a worker taking it alone would keep the others waiting: the
    // largest is split with its fragments shared among the workers.
    void split_largest(WorkerPool& pool)
    {
        std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
        while (!tasks_.empty() && pool.size() > 1) {
            size_t all = 0;
            for (const Task& t : tasks_) {
                all += t.fragments.size();
            }
            const Task& largest = tasks_.front();
            if (largest.fragments.size() < SHARED_SPLIT_LEAST || largest.fragments.size() * pool.size() <= all) {
                return;
            }
            std::pop_heap(tasks_.begin(), tasks_.end());
            Task task = std::move(tasks_.back());
            tasks_.pop_back();
            work(task, lock, &pool);
            --unfinished_;
            lock.unlock();
        }
    }

    // A worker: takes the largest region left until none is left or under way.
    void serve()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this]() { return !tasks_.empty() || unfinished_ == 0; });
            if (tasks_.empty()) {
                return;
            }
            std::pop_heap(tasks_.begin(), tasks_.end());
            Task task = std::move(tasks_.back());
            tasks_.pop_back();
            lock.unlock();
            work(task, lock);
            if (--unfinished_ == 0) {
                ready_.notify_all();
            }
        }
    }

    // As HullTreeBuilder::build does at a node, or the subtree built whole;
    // returns with the lock held and the answer given. With a pool, the
    // node's fragments are shared among its workers.
    void work(Task& task, std::unique_lock<std::mutex>& lock, WorkerPool* pool = nullptr)
    {
        const Tree& tree = trees_[task.tree];
        if (task.fragments.size() < tree.share_below || task.depth > VOLUME_DEPTH_MAX) {
            Subtree subtree;
            subtree.root = HullTreeBuilder(*tree.brushes, tree.region, subtree.map)
                               .build(std::move(task.fragments), task.fill, task.depth);
            lock.lock();
            *task.answer = Ref{Ref::SUBTREE, subtrees_.size(), {}};
            subtrees_.push_back(std::move(subtree));
            return;
        }
        const std::vector<HullBrush>& brushes = *tree.brushes;
        for (const HullFragment& f : task.fragments) {
            if (f.whole()) {
                add_to(task.fill, brushes[f.brush]);
            }
        }
        std::erase_if(task.fragments,
                      [&](const HullFragment& f) { return f.whole() || !matters(brushes[f.brush], task.fill); });
        if (task.fragments.empty()) {
            lock.lock();
            *task.answer = Ref{Ref::FILLED, 0, std::move(task.fill)};
            return;
        }
        const Plane plane = HullTreeBuilder::choose(task.fragments, pool);
        std::vector<HullFragment> sides[2];
        HullTreeBuilder::part(task.fragments, plane, sides[0], sides[1], pool);
        lock.lock();
        Tree& mine = trees_[task.tree];
        *task.answer = Ref{Ref::TOP, mine.top.size(), {}};
        mine.top.push_back(TopNode{plane, {}});
        for (int side = 0; side < 2; ++side) {
            tasks_.push_back(Task{task.tree, std::move(sides[side]), task.fill, task.depth + 1,
                                  &mine.top.back().children[side]});
            std::push_heap(tasks_.begin(), tasks_.end());
            ++unfinished_;
        }
        ready_.notify_all();
    }

    // Where one tree's nodes and leaves go: its top's nodes and subtrees in
    // the order one thread makes them, parents before their children, and
    // its leaves in the order they are first met.
    struct Layout {
        const Tree& tree;
        const std::deque<Subtree>& subtrees;
        std::vector<size_t>& subtree_first;      // each subtree's first node, in the tree
        std::vector<std::vector<uint32_t>>& subtree_leaves; // each subtree's leaves, in the tree
        std::vector<size_t>& subtree_tree;       // the tree each subtree is of
        size_t number = 0;                       // of the tree
        std::vector<VolumeNode> top{};           // the top's nodes kept, at top_at
        std::vector<size_t> top_at{};
        std::vector<VolumeLeaf> leaves{};
        std::map<Fill, uint32_t> known{};
        size_t nodes = 0;
        bool too_large = false;

        uint32_t leaf(const Fill& fill)
        {
            const auto found = known.find(fill);
            if (found != known.end()) {
                return found->second;
            }
            VolumeLeaf leaf;
            leaf.box = tree.region;
            leaf.contents = fill.contents;
            leaf.triggers = fill.triggers;
            leaves.push_back(leaf);
            const uint32_t element = CHILD_CELL | static_cast<uint32_t>(leaves.size() - 1);
            known.emplace(fill, element);
            return element;
        }

        uint32_t place(const Ref& ref)
        {
            if (ref.kind == Ref::FILLED) {
                return leaf(ref.fill);
            }
            if (ref.kind == Ref::SUBTREE) {
                // A subtree's nodes lie parents first, as a walk meets them,
                // and its leaves in the order it first meets them.
                const Subtree& s = subtrees[ref.index];
                subtree_tree[ref.index] = number;
                too_large = too_large || s.map.too_large;
                for (const VolumeLeaf& l : s.map.leaves) {
                    subtree_leaves[ref.index].push_back(leaf(Fill{l.contents, l.triggers}));
                }
                subtree_first[ref.index] = nodes;
                nodes += s.map.nodes.size();
                return (s.root & CHILD_CELL) != 0 ? subtree_leaves[ref.index][s.root & ~CHILD_CELL]
                                                  : static_cast<uint32_t>(subtree_first[ref.index] + s.root);
            }
            const TopNode& from = tree.top[ref.index];
            const size_t index = nodes++;
            const uint32_t front = place(from.children[0]);
            const uint32_t back = place(from.children[1]);
            if (front == back) {
                --nodes; // one leaf on both sides, and no node below
                return front;
            }
            VolumeNode node;
            node.normal = from.split.normal;
            node.distance = -from.split.dist;
            node.front = front;
            node.back = back;
            top.push_back(node);
            top_at.push_back(index);
            return static_cast<uint32_t>(index);
        }
    };

    std::vector<VolumeTreeMap> lay_out(WorkerPool& pool, VolumeMap& out)
    {
        std::vector<size_t> subtree_first(subtrees_.size());
        std::vector<std::vector<uint32_t>> subtree_leaves(subtrees_.size());
        std::vector<size_t> subtree_tree(subtrees_.size());
        std::vector<VolumeTreeMap> maps(trees_.size());
        std::vector<size_t> node_starts(trees_.size());
        // Each tree laid out in turn, then every node put in place at once.
        std::vector<std::vector<VolumeNode>> tops(trees_.size());
        std::vector<std::vector<size_t>> tops_at(trees_.size());
        size_t nodes = out.nodes.size();
        for (size_t t = 0; t < trees_.size(); ++t) {
            Layout layout{trees_[t], subtrees_, subtree_first, subtree_leaves, subtree_tree, t};
            const size_t first_leaf = out.leaves.size();
            const uint32_t root = layout.place(trees_[t].root);
            node_starts[t] = nodes;
            maps[t].region = trees_[t].region;
            maps[t].root = moved_element(root, nodes, first_leaf);
            maps[t].first_leaf = first_leaf;
            maps[t].end_leaf = first_leaf + layout.leaves.size();
            maps[t].open_leaf = first_leaf;
            out.too_large = out.too_large || layout.too_large;
            nodes += layout.nodes;
            tops[t] = std::move(layout.top);
            tops_at[t] = std::move(layout.top_at);
            out.leaves.insert(out.leaves.end(), std::make_move_iterator(layout.leaves.begin()),
                              std::make_move_iterator(layout.leaves.end()));
        }
        out.too_large = out.too_large || nodes - out.nodes.size() > VOLUME_NODES_MOST;
        out.nodes.resize(nodes);
        for (size_t t = 0; t < trees_.size(); ++t) {
            for (size_t i = 0; i < tops[t].size(); ++i) {
                VolumeNode& node = out.nodes[node_starts[t] + tops_at[t][i]];
                node = tops[t][i];
                node.front = moved_element(node.front, node_starts[t], maps[t].first_leaf);
                node.back = moved_element(node.back, node_starts[t], maps[t].first_leaf);
            }
        }
        pool.run(subtrees_.size(), [&](size_t i) {
            const VolumeTreeMap& map = maps[subtree_tree[i]];
            const size_t first = node_starts[subtree_tree[i]] + subtree_first[i];
            const std::vector<uint32_t>& leaves = subtree_leaves[i];
            const auto moved = [&](uint32_t e) {
                return (e & CHILD_CELL) != 0 ? moved_element(leaves[e & ~CHILD_CELL], 0, map.first_leaf)
                                             : static_cast<uint32_t>(first + e);
            };
            const std::vector<VolumeNode>& from = subtrees_[i].map.nodes;
            for (size_t k = 0; k < from.size(); ++k) {
                VolumeNode& node = out.nodes[first + k];
                node = from[k];
                node.front = moved(from[k].front);
                node.back = moved(from[k].back);
            }
            subtrees_[i].map = VolumeMap{};
        });
        return maps;
    }

    std::vector<Tree> trees_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<Task> tasks_; // a heap, the most fragments on top
    size_t unfinished_ = 0;   // tasks waiting or under way
    std::deque<Subtree> subtrees_;
};

} // namespace

std::vector<VolumeTreeMap> build_hull_trees(const std::vector<HullTreeJob>& jobs, VolumeMap& out)
{
    return SharedHullTrees(jobs).build(out);
}

uint32_t build_hull_tree(const std::vector<HullBrush>& brushes, const Box& region, VolumeMap& out)
{
    return build_hull_trees({HullTreeJob{&brushes, region}}, out)[0].root;
}

} // namespace mapgen

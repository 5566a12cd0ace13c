#include "tools/mapgen/tree/brush_bsp.h"

#include "tools/mapgen/common/parted_runs.h"
#include "tools/mapgen/geometry/many_faces.h"
#include "tools/mapgen/geometry/vec3.h"
#include "tools/mapgen/common/worker_pool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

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
// Fewer brushes than this become fragments on the caller's thread alone.
constexpr size_t FRAGMENTS_ALONE_BELOW = 256;
// A fragment of more sides than this keeps the side it has of each of its own
// sides' planes: a brush of thousands of faces is asked about each of them
// at each of the thousands of nodes down its chain.
constexpr size_t OWN_PLANES_KEPT_ABOVE = 64;
// A brush of more faces than this left to cut along is cut through its
// middle first: each face plane splits off one face, and a brush of
// thousands of faces would hang a chain of thousands of nodes, deeper than
// the engine follows. Halves share its faces: depth ~ log2(pieces) + this.
constexpr size_t MANY_FACES = 256;

enum Sides { FRONT = 1, BACK = 2, CROSS = 3 };

struct Side {
    PlaneRef ref; // facing out of the brush
    Winding winding;
    bool tested = false; // a node on the way down lies on its plane
};

// The side a fragment has of the plane of one of its own sides.
struct OwnPlane {
    int index = 0;
    int side = 0;
};

struct Fragment {
    std::vector<Side> sides;
    Box bounds{};
    bool solid = true; // false: drawn but open (illusionary, liquid)
    std::vector<OwnPlane> own; // by index; empty for fragments of few sides
    int middles = -1;          // its brush's MiddleCuts, for brushes of many faces
};

// Axis planes across a brush of many faces, entered in the table before the
// build, which only reads it: the entries and their positions along each axis.
struct MiddleCuts {
    std::array<std::vector<std::pair<double, int>>, 3> at;
};

// The cuts across a brush's bounds: a grid fine enough that a piece of it
// between two neighbouring cuts on each axis holds few of its faces.
MiddleCuts middle_cuts_of(const Box& bounds, size_t faces, LevelPlaneTable& planes)
{
    size_t steps = 4;
    while (steps < 1024 && steps * steps < 16 * faces / MANY_FACES) {
        steps *= 2;
    }
    MiddleCuts cuts;
    for (size_t k = 0; k < 3; ++k) {
        for (size_t i = 1; i < steps; ++i) {
            const double at = std::round(bounds.lo[k] + (bounds.hi[k] - bounds.lo[k]) * static_cast<double>(i) /
                                                            static_cast<double>(steps));
            if (at <= bounds.lo[k] || at >= bounds.hi[k] || (!cuts.at[k].empty() && cuts.at[k].back().first == at)) {
                continue;
            }
            Vec3 n{};
            n[k] = 1.0;
            const int index = planes.add(Plane{n, at}).index;
            cuts.at[k].emplace_back(planes.plane(index).dist, index);
        }
    }
    return cuts;
}

// The cuts of each fragment of many faces, which is given their entry.
std::vector<MiddleCuts> middle_cuts_of(std::vector<Fragment>& fragments, LevelPlaneTable& planes)
{
    std::vector<MiddleCuts> middles;
    for (Fragment& f : fragments) {
        if (f.sides.size() > MANY_FACES) {
            f.middles = static_cast<int>(middles.size());
            middles.push_back(middle_cuts_of(f.bounds, f.sides.size(), planes));
        }
    }
    return middles;
}

bool axial(const Plane& p) { return p.normal[0] == 1.0 || p.normal[1] == 1.0 || p.normal[2] == 1.0; }

// A fragment whose box lies farther than this from a plane has no side on
// it (a side on it has its corners within ON_EPSILON of it).
constexpr double CLEAR_OF_PLANE = ON_EPSILON + 0.01;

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

// The side of a plane a fragment lies on when this side of it lies on the
// plane, or 0; the first side of a fragment that gives one tells.
int side_on(const Side& s, int index, const Plane& p, const LevelPlaneTable& planes)
{
    if (s.ref.index == index) {
        return s.ref.opposite ? FRONT : BACK;
    }
    const Plane own = planes.plane(s.ref);
    if (lies_on(s, own, p)) {
        return dot(own.normal, p.normal) > 0.0 ? BACK : FRONT; // the brush lies behind its side
    }
    return 0;
}

// Normals whose dot product reaches PARALLEL_MIN differ by less than this in
// each component (sqrt(2 - 2 * PARALLEL_MIN) = 0.0447).
constexpr double PARALLEL_BAND = 0.05;

// Fills the fragment's own planes, each with what side_on gives for the
// first side that lies on it. Only sides whose normals are near the plane's
// (within PARALLEL_BAND along the normals' widest component) can lie on it.
void keep_own_planes(Fragment& f, const LevelPlaneTable& planes)
{
    f.own.clear();
    if (f.sides.size() <= OWN_PLANES_KEPT_ABOVE) {
        return;
    }
    std::vector<Vec3> normals(f.sides.size());
    Box spread = empty_bounds();
    for (size_t i = 0; i < f.sides.size(); ++i) {
        normals[i] = planes.plane(f.sides[i].ref).normal;
        for (size_t k = 0; k < 3; ++k) {
            spread.lo[k] = std::min(spread.lo[k], normals[i][k]);
            spread.hi[k] = std::max(spread.hi[k], normals[i][k]);
        }
    }
    const size_t axis = widest_axis(spread);
    std::vector<std::pair<double, size_t>> along(f.sides.size());
    for (size_t i = 0; i < f.sides.size(); ++i) {
        along[i] = {normals[i][axis], i};
    }
    std::sort(along.begin(), along.end());
    // The first side on each plane of the fragment's own.
    std::vector<std::pair<int, size_t>> firsts(f.sides.size());
    for (size_t i = 0; i < f.sides.size(); ++i) {
        firsts[i] = {f.sides[i].ref.index, i};
    }
    std::sort(firsts.begin(), firsts.end());
    firsts.erase(std::unique(firsts.begin(), firsts.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                 firsts.end());
    f.own.reserve(firsts.size());
    for (const auto& [index, first] : firsts) {
        const Plane& p = planes.plane(index);
        size_t on = first;
        for (const double centre : {p.normal[axis], -p.normal[axis]}) {
            auto it = std::lower_bound(along.begin(), along.end(), std::pair<double, size_t>{centre - PARALLEL_BAND, 0});
            for (; it != along.end() && it->first <= centre + PARALLEL_BAND; ++it) {
                if (it->second < on && side_on(f.sides[it->second], index, p, planes) != 0) {
                    on = it->second;
                }
            }
        }
        f.own.push_back(OwnPlane{index, side_on(f.sides[on], index, p, planes)});
    }
}

class TreeBuilder {
public:
    // Nodes go into `nodes`, numbered from its start; the planes are only read.
    TreeBuilder(const LevelPlaneTable& planes, const std::vector<MiddleCuts>& middles, std::vector<BuildNode>& nodes)
        : planes_(planes), middles_(middles), nodes_(nodes)
    {
    }

    int build(std::vector<Fragment> fragments)
    {
        const int index = static_cast<int>(nodes_.size());
        nodes_.emplace_back();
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
        const BuildNode& node = nodes_[static_cast<size_t>(n)];
        if (node.plane < 0) {
            if (node.solid) {
                return;
            }
            const size_t first = nodes_.size();
            build_at(n, std::move(fragments));
            for (size_t k = first; k < nodes_.size(); ++k) {
                nodes_[k].cluster = n;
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

    // The face plane of the node's brushes that best splits them, or -1 when
    // every face lies on a node above: the node is then a leaf.
    int choose_plane(const std::vector<Fragment>& fragments)
    {
        if (const int middle = middle_plane(fragments); middle >= 0) {
            return middle;
        }
        const std::vector<Weighed> candidates = weighed_planes(fragments);
        int best = -1;
        long best_value = 0;
        for (const Weighed& c : candidates) {
            const long value = worth(fragments, c);
            if (best < 0 || value > best_value) {
                best = c.plane;
                best_value = value;
            }
        }
        return best;
    }

    // An axis plane through the middle of the fragment of most faces left to
    // cut along, when one has more than MANY_FACES and the plane cuts it
    // (a grazing cut would leave it as it was); else -1.
    int middle_plane(const std::vector<Fragment>& fragments) const
    {
        const Fragment* most = most_open_fragment(
            fragments, MANY_FACES, [](const Fragment& f) { return f.middles >= 0; },
            [](const Side& s) { return !s.tested; });
        if (most == nullptr) {
            return -1;
        }
        const Box& b = most->bounds;
        const size_t axis = widest_axis(b);
        const double centre = 0.5 * (b.lo[axis] + b.hi[axis]);
        const auto& at = middles_[static_cast<size_t>(most->middles)].at[axis];
        const auto next = std::lower_bound(at.begin(), at.end(), std::pair<double, int>{centre, -1});
        int best = -1;
        double nearest = HUGE_VAL;
        for (auto it = next == at.begin() ? next : std::prev(next); it != at.end() && it <= next; ++it) {
            if (it->first > b.lo[axis] + 1.0 && it->first < b.hi[axis] - 1.0 &&
                std::fabs(it->first - centre) < nearest) {
                best = it->second;
                nearest = std::fabs(it->first - centre);
            }
        }
        if (best < 0 || winding_area(cross_section(*most, planes_.plane(best))) < CUT_AREA_MIN) {
            return -1;
        }
        return best;
    }

    // A plane to weigh, and how many sides of the node's fragments lie on it.
    struct Weighed {
        int plane = -1;
        long facing = 0;
    };

    // The planes choose_plane weighs, in the order it weighs them.
    std::vector<Weighed> weighed_planes(const std::vector<Fragment>& fragments)
    {
        if (tried_.size() < static_cast<size_t>(planes_.size())) {
            tried_.resize(static_cast<size_t>(planes_.size()), 0);
            facing_.resize(static_cast<size_t>(planes_.size()), 0);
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
                any_axial = any_axial || axial(planes_.plane(s.ref.index));
            }
        }
        if (any_axial && fragments.size() > AXIAL_ONLY_ABOVE) {
            candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                            [this](int c) { return !axial(planes_.plane(c)); }),
                             candidates.end());
        }
        const size_t stride = 1 + candidates.size() * fragments.size() / NODE_WEIGHINGS_MOST;
        // The sides on each plane counted once for all planes, not a pass over every side for each.
        for (const Fragment& f : fragments) {
            for (const Side& s : f.sides) {
                ++facing_[static_cast<size_t>(s.ref.index)];
            }
        }
        std::vector<Weighed> weighed;
        for (size_t i = 0; i < candidates.size(); i += stride) {
            weighed.push_back(Weighed{candidates[i], facing_[static_cast<size_t>(candidates[i])]});
        }
        for (const Fragment& f : fragments) {
            for (const Side& s : f.sides) {
                facing_[static_cast<size_t>(s.ref.index)] = 0;
            }
        }
        return weighed;
    }

    // How well the plane splits the fragments: faces on it settled, less
    // brushes cut and the difference between the sides.
    long worth(const std::vector<Fragment>& fragments, const Weighed& c) const
    {
        const Plane& p = planes_.plane(c.plane);
        long front = 0;
        long back = 0;
        long splits = 0;
        for (const Fragment& f : fragments) {
            const int side = classify(f, c.plane, p);
            front += side == FRONT ? 1 : 0;
            back += side == BACK ? 1 : 0;
            splits += side == CROSS ? 1 : 0;
        }
        long value = 5 * c.facing - 5 * splits - std::labs(front - back);
        value += axial(p) ? 5 : 0;
        return value;
    }

    // Sorts (and splits) the fragments to the two sides of a plane; consumes
    // them. With a pool, runs of them are sorted on the workers and joined
    // in order: the same sides as on one thread.
    void part(std::vector<Fragment>& fragments, int plane, std::vector<Fragment>& front, std::vector<Fragment>& back,
              WorkerPool* pool = nullptr) const
    {
        const Plane& p = planes_.plane(plane);
        part_in_runs(pool, fragments, PARTED_A_RUN, front, back,
                     [&](Fragment* begin, Fragment* end, std::vector<Fragment>& to_front, std::vector<Fragment>& to_back) {
                         part_run(begin, end, plane, p, to_front, to_back);
                     });
        fragments.clear();
        fragments.shrink_to_fit();
    }

private:
    // Fragments a worker sorts at once when a node is parted on the workers.
    static constexpr size_t PARTED_A_RUN = 256;

    void part_run(Fragment* begin, Fragment* end, int plane, const Plane& p, std::vector<Fragment>& front,
                  std::vector<Fragment>& back) const
    {
        for (Fragment* f = begin; f != end; ++f) {
            const int side = classify(*f, plane, p);
            if (side == FRONT) {
                front.push_back(std::move(*f));
            } else if (side == BACK) {
                back.push_back(std::move(*f));
            } else {
                split(*f, plane, p, front, back);
            }
        }
        mark_tested(front, plane, p);
        mark_tested(back, plane, p);
    }

    void build_at(int index, std::vector<Fragment> fragments)
    {
        const int plane = choose_plane(fragments);
        if (plane < 0) {
            nodes_[static_cast<size_t>(index)].solid =
                std::any_of(fragments.begin(), fragments.end(), [](const Fragment& f) { return f.solid; });
            return;
        }
        nodes_[static_cast<size_t>(index)].plane = plane;
        std::vector<Fragment> front;
        std::vector<Fragment> back;
        part(fragments, plane, front, back);
        const int f = build(std::move(front));
        nodes_[static_cast<size_t>(index)].children[0] = f;
        const int b = build(std::move(back));
        nodes_[static_cast<size_t>(index)].children[1] = b;
    }

    // The sides on the plane are cut along already; so are those that lie on
    // it as another entry.
    void mark_tested(std::vector<Fragment>& fragments, int plane, const Plane& p) const
    {
        for (Fragment& f : fragments) {
            for (Side& s : f.sides) {
                s.tested = s.tested || s.ref.index == plane || lies_on(s, planes_.plane(s.ref.index), p);
            }
        }
    }

    int classify(const Fragment& f, int index, const Plane& p) const
    {
        // The box's nearest and farthest corners along the normal first.
        double lo = 0.0;
        double hi = 0.0;
        for (size_t k = 0; k < 3; ++k) {
            const double a = p.normal[k] * f.bounds.lo[k];
            const double b = p.normal[k] * f.bounds.hi[k];
            lo += std::min(a, b);
            hi += std::max(a, b);
        }
        // Clear of the plane: no side of it can lie on the plane, so the
        // box tells (most fragments, when a node weighs its planes).
        if (hi - p.dist < -CLEAR_OF_PLANE) {
            return BACK;
        }
        if (lo - p.dist > CLEAR_OF_PLANE) {
            return FRONT;
        }
        const auto kept = std::lower_bound(f.own.begin(), f.own.end(), index,
                                           [](const OwnPlane& o, int i) { return o.index < i; });
        if (kept != f.own.end() && kept->index == index) {
            return kept->side;
        }
        for (const Side& s : f.sides) {
            if (const int side = side_on(s, index, p, planes_)) {
                return side;
            }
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

    void split(const Fragment& f, int index, const Plane& p, std::vector<Fragment>& front,
               std::vector<Fragment>& back) const
    {
        const Winding mid = cross_section(f, p);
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
        for (Fragment& piece : pieces) {
            piece.solid = f.solid;
            piece.middles = f.middles;
        }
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
            keep_own_planes(pieces[k], planes_);
            (k == 0 ? front : back).push_back(std::move(pieces[k]));
        }
    }

    // The fragment's cut by the plane, empty when it misses.
    Winding cross_section(const Fragment& f, const Plane& p) const
    {
        Winding mid = base_winding(p);
        for (const Side& s : f.sides) {
            mid = clip_winding(mid, planes_.plane(s.ref), false, SPLIT_EPSILON);
            if (mid.empty()) {
                break;
            }
        }
        return mid;
    }

    const LevelPlaneTable& planes_;
    const std::vector<MiddleCuts>& middles_;
    std::vector<BuildNode>& nodes_;
    std::vector<unsigned> tried_;
    std::vector<long> facing_; // zero between calls of weighed_planes
    unsigned epoch_ = 0;
};

// The tree's top split a level at a time, the nodes of a level shared
// among the workers, until its subtrees are small enough to be built alone
// each on a worker; the nodes are then numbered as one thread numbers them
// (a node, its front subtree, its back subtree), so that the tree does not
// depend on the workers.
class SharedTreeBuilder {
public:
    SharedTreeBuilder(BuildTree& tree, const std::vector<MiddleCuts>& middles) : tree_(tree), middles_(middles) {}

    void build(std::vector<Fragment> fragments)
    {
        // Subtrees of about this many fragments: some dozens a worker.
        share_below_ = std::max<size_t>(SHARED_FRAGMENTS_LEAST, fragments.size() / SUBTREES_AIMED);
        WorkerPool pool;
        std::vector<Open> level;
        level.push_back(Open{std::move(fragments), -1, 0});
        Ref root;
        while (!level.empty()) {
            std::vector<Top> made(level.size());
            std::vector<uint8_t> alone(level.size(), 0);
            std::vector<std::vector<Fragment>> sides(2 * level.size());
            // Few nodes, as at the top: each node's planes are weighed on the
            // workers; many: each node on a worker of its own.
            const bool few = level.size() < 4 * pool.size();
            pool.run(few ? 0 : level.size(), [&](size_t i) { split(level[i], made[i], alone[i], sides, i, nullptr); });
            for (size_t i = 0; few && i < level.size(); ++i) {
                split(level[i], made[i], alone[i], sides, i, &pool);
            }
            std::vector<Open> next;
            for (size_t i = 0; i < level.size(); ++i) {
                Open& open = level[i];
                Ref ref;
                if (alone[i] != 0) {
                    ref.pending = true;
                    ref.index = pending_.size();
                    pending_.push_back(std::move(open.fragments));
                } else {
                    ref.index = top_.size();
                    top_.push_back(made[i]);
                    if (made[i].plane >= 0) {
                        for (int side = 0; side < 2; ++side) {
                            next.push_back(Open{std::move(sides[2 * i + static_cast<size_t>(side)]),
                                                static_cast<int>(ref.index), side});
                        }
                    }
                }
                (open.parent < 0 ? root : top_[static_cast<size_t>(open.parent)].children[open.side]) = ref;
            }
            level = std::move(next);
        }
        std::vector<std::vector<BuildNode>> parts(pending_.size());
        pool.run(pending_.size(),
                 [&](size_t i) { TreeBuilder(tree_.planes, middles_, parts[i]).build(std::move(pending_[i])); });
        place(root, parts, pool);
    }

private:
    static constexpr size_t SHARED_FRAGMENTS_LEAST = 256;
    static constexpr size_t SUBTREES_AIMED = 256;

    // A node of the top, or a subtree built on a worker.
    struct Ref {
        bool pending = false;
        size_t index = 0; // of top_ or pending_
    };
    struct Top {
        int plane = -1;
        bool solid = false;
        Ref children[2];
    };
    // A node of the top still to split, and where it goes.
    struct Open {
        std::vector<Fragment> fragments;
        int parent = -1; // of top_; -1: the root
        int side = 0;
    };

    // A node of the top: its plane and its fragments parted, or a leaf, or
    // left alone for a worker. With a pool, its planes are weighed there.
    void split(Open& open, Top& made, uint8_t& alone, std::vector<std::vector<Fragment>>& sides, size_t i,
               WorkerPool* pool) const
    {
        if (open.fragments.size() < share_below_) {
            alone = 1;
            return;
        }
        std::vector<BuildNode> none;
        TreeBuilder builder(tree_.planes, middles_, none);
        made.plane = builder.middle_plane(open.fragments);
        if (made.plane < 0 && pool == nullptr) {
            made.plane = builder.choose_plane(open.fragments);
        } else if (made.plane < 0) {
            const auto weighed = builder.weighed_planes(open.fragments);
            std::vector<long> values(weighed.size());
            pool->run(weighed.size(), [&](size_t k) { values[k] = builder.worth(open.fragments, weighed[k]); });
            // The first of the best, as choose_plane takes it.
            long best_value = 0;
            for (size_t k = 0; k < weighed.size(); ++k) {
                if (made.plane < 0 || values[k] > best_value) {
                    made.plane = weighed[k].plane;
                    best_value = values[k];
                }
            }
        }
        if (made.plane < 0) {
            made.solid = std::any_of(open.fragments.begin(), open.fragments.end(),
                                     [](const Fragment& f) { return f.solid; });
            return;
        }
        builder.part(open.fragments, made.plane, sides[2 * i], sides[2 * i + 1], pool);
    }

    // The top's nodes numbered here, each subtree's nodes copied into
    // place after them on the workers.
    void place(const Ref& root, const std::vector<std::vector<BuildNode>>& parts, WorkerPool& pool)
    {
        std::vector<BuildNode> top(top_.size());
        std::vector<int> top_at(top_.size());
        std::vector<int> part_at(parts.size());
        size_t next = tree_.nodes.size();
        number(root, parts, top, top_at, part_at, next);
        tree_.nodes.resize(next);
        for (size_t i = 0; i < top_.size(); ++i) {
            tree_.nodes[static_cast<size_t>(top_at[i])] = top[i];
        }
        pool.run(parts.size(), [&](size_t i) {
            const int first = part_at[i];
            for (size_t k = 0; k < parts[i].size(); ++k) {
                BuildNode& n = tree_.nodes[static_cast<size_t>(first) + k];
                n = parts[i][k];
                for (int& child : n.children) {
                    child = child >= 0 ? child + first : child;
                }
            }
        });
    }

    // Numbers the nodes as one thread builds them: a node, its front
    // subtree, then its back subtree.
    int number(const Ref& ref, const std::vector<std::vector<BuildNode>>& parts, std::vector<BuildNode>& top,
               std::vector<int>& top_at, std::vector<int>& part_at, size_t& next) const
    {
        const int index = static_cast<int>(next);
        if (ref.pending) {
            part_at[ref.index] = index;
            next += parts[ref.index].size();
            return index;
        }
        const Top& from = top_[ref.index];
        ++next;
        BuildNode& node = top[ref.index];
        top_at[ref.index] = index;
        node.plane = from.plane;
        node.solid = from.solid;
        if (from.plane >= 0) {
            node.children[0] = number(from.children[0], parts, top, top_at, part_at, next);
            node.children[1] = number(from.children[1], parts, top, top_at, part_at, next);
        }
        return index;
    }

    BuildTree& tree_;
    const std::vector<MiddleCuts>& middles_;
    size_t share_below_ = 0;
    std::vector<Top> top_;
    std::vector<std::vector<Fragment>> pending_;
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

int BuildTree::depth() const
{
    // Children come after their parents: each node's height from those of its children.
    std::vector<int> height(nodes.size(), 0);
    std::vector<uint8_t> solid(nodes.size(), 0);
    for (size_t n = nodes.size(); n-- > 0;) {
        const BuildNode& node = nodes[n];
        if (node.plane < 0) {
            solid[n] = node.solid ? 1 : 0;
            continue;
        }
        const auto f = static_cast<size_t>(node.children[0]);
        const auto b = static_cast<size_t>(node.children[1]);
        solid[n] = solid[f] != 0 && solid[b] != 0 ? 1 : 0;
        height[n] = solid[n] != 0 ? 0 : 1 + std::max(height[f], height[b]);
    }
    return nodes.empty() ? 0 : height[0];
}

namespace {

Fragment fragment_of(const std::vector<PlaneRef>& refs, const std::vector<Winding>& windings,
                     const LevelPlaneTable& planes)
{
    Fragment f;
    f.bounds = empty_bounds();
    for (size_t i = 0; i < refs.size(); ++i) {
        f.sides.push_back(Side{refs[i], windings[i], false});
        add_bounds(f.bounds, windings[i]);
    }
    keep_own_planes(f, planes);
    return f;
}

std::vector<PlaneRef> plane_refs(BuildTree& tree, const LevelBrush& brush)
{
    std::vector<PlaneRef> refs;
    for (const LevelFace& face : brush.faces) {
        refs.push_back(tree.planes.add(face.plane));
    }
    return refs;
}

Fragment fragment_of(BuildTree& tree, const LevelBrush& brush, const std::vector<Winding>& windings)
{
    const std::vector<PlaneRef> refs = plane_refs(tree, brush);
    return fragment_of(refs, windings, tree.planes);
}

} // namespace

BuildTree build_brush_tree(const LevelModel& level, const std::vector<std::vector<Winding>>& windings)
{
    BuildTree tree;
    tree.world = empty_bounds();
    // The planes are numbered in the brushes' order on one thread; the
    // fragments, copies of the brushes' windings, are made on the workers.
    std::vector<std::vector<PlaneRef>> refs(level.brushes.size());
    for (size_t b = 0; b < level.brushes.size(); ++b) {
        refs[b] = plane_refs(tree, level.brushes[b]);
    }
    std::vector<Fragment> all(level.brushes.size());
    WorkerPool(level.brushes.size() < FRAGMENTS_ALONE_BELOW ? 1 : 0)
        .run_ranges(all.size(), 64, [&](size_t begin, size_t end) {
            for (size_t b = begin; b < end; ++b) {
                all[b] = fragment_of(refs[b], windings[b], tree.planes);
            }
        });
    std::vector<Fragment> fragments;
    for (size_t b = 0; b < level.brushes.size(); ++b) {
        const Fragment& f = all[b];
        for (size_t k = 0; k < 3; ++k) {
            tree.world.lo[k] = std::min(tree.world.lo[k], f.bounds.lo[k]);
            tree.world.hi[k] = std::max(tree.world.hi[k], f.bounds.hi[k]);
        }
        if (level.brushes[b].role == BrushRole::STRUCTURAL) {
            fragments.push_back(std::move(all[b]));
        }
    }
    if (level.brushes.empty()) {
        tree.world = Box{};
    }
    for (size_t k = 0; k < 3; ++k) {
        tree.world.lo[k] -= WORLD_MARGIN;
        tree.world.hi[k] += WORLD_MARGIN;
    }
    const std::vector<MiddleCuts> middles = middle_cuts_of(fragments, tree.planes);
    SharedTreeBuilder(tree, middles).build(std::move(fragments));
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
    const std::vector<MiddleCuts> middles = middle_cuts_of(fragments, tree.planes);
    if (!fragments.empty() && !tree.is_leaf(0)) {
        TreeBuilder(tree.planes, middles, tree.nodes).refine(0, std::move(fragments));
    }
}

} // namespace mapgen

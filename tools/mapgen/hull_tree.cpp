#include "tools/mapgen/hull_tree.h"

#include "tools/mapgen/vec3.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace mapgen {

namespace {

// Planes this close count as one when a cut on the way down settles a
// brush's plane.
constexpr double SAME_PLANE_EPSILON = 1e-9;

// A brush in a region: the planes of it that still cut the region.
struct Piece {
    uint32_t brush = 0;
    std::vector<uint16_t> open;
};

// A box, less what lies in front of the slanted planes cut on the way down.
struct Region {
    Box box;
    std::vector<Plane> cuts; // the region lies behind each
};

// What fills a region whole.
struct Fill {
    int32_t contents = VOLUME_AIR;
    std::set<int32_t> triggers;
};

int axis_of(const Vec3& n)
{
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(n[static_cast<size_t>(k)]) == 1.0) {
            return k;
        }
    }
    return -1;
}

// The least and most of n . x over the box.
std::array<double, 2> box_extent(const Box& b, const Vec3& n)
{
    double lo = 0.0;
    double hi = 0.0;
    for (size_t k = 0; k < 3; ++k) {
        lo += std::min(n[k] * b.lo[k], n[k] * b.hi[k]);
        hi += std::max(n[k] * b.lo[k], n[k] * b.hi[k]);
    }
    return {lo, hi};
}

enum class Cut { BEHIND, IN_FRONT, ACROSS };

// Where the region lies against the plane.
Cut region_side(const Region& r, const Plane& p)
{
    const std::array<double, 2> e = box_extent(r.box, p.normal);
    if (e[1] <= p.dist) {
        return Cut::BEHIND;
    }
    if (e[0] >= p.dist) {
        return Cut::IN_FRONT;
    }
    for (const Plane& c : r.cuts) {
        const double d = dot(c.normal, p.normal);
        if (d > 1.0 - SAME_PLANE_EPSILON && c.dist <= p.dist + SAME_PLANE_EPSILON) {
            return Cut::BEHIND;
        }
        if (d < -1.0 + SAME_PLANE_EPSILON && -c.dist >= p.dist - SAME_PLANE_EPSILON) {
            return Cut::IN_FRONT;
        }
    }
    return Cut::ACROSS;
}

bool box_meets(const Box& a, const Box& b)
{
    for (size_t k = 0; k < 3; ++k) {
        if (!(a.lo[k] < b.hi[k] && b.lo[k] < a.hi[k])) {
            return false;
        }
    }
    return true;
}

class HullTreeBuilder {
public:
    HullTreeBuilder(const std::vector<HullBrush>& brushes, VolumeMap& out) : brushes_(brushes), out_(out) {}

    uint32_t build(const Region& region, const std::vector<Piece>& in, Fill fill, const int depth)
    {
        if (out_.too_large || out_.nodes.size() >= VOLUME_NODES_MOST || depth > VOLUME_DEPTH_MAX) {
            out_.too_large = true;
            return leaf(region.box, fill);
        }
        std::vector<Piece> pieces;
        for (const Piece& p : in) {
            const HullBrush& b = brushes_[p.brush];
            if (!box_meets(b.bounds, region.box)) {
                continue;
            }
            Piece kept{p.brush, {}};
            bool outside = false;
            for (const uint16_t q : p.open) {
                const Cut side = region_side(region, b.planes[q]);
                outside = side == Cut::IN_FRONT;
                if (outside) {
                    break;
                }
                if (side == Cut::ACROSS) {
                    kept.open.push_back(q);
                }
            }
            if (outside) {
                continue;
            }
            if (kept.open.empty()) {
                if (b.zone) {
                    fill.triggers.insert(b.contents);
                } else {
                    fill.contents = std::max(fill.contents, b.contents);
                }
                continue;
            }
            pieces.push_back(std::move(kept));
        }
        if (pieces.empty()) {
            return leaf(region.box, fill);
        }
        const Plane split = choose(region, pieces);
        const size_t index = out_.nodes.size();
        out_.nodes.emplace_back();
        Region front = region;
        Region back = region;
        const int axis = axis_of(split.normal);
        if (axis >= 0) {
            const size_t k = static_cast<size_t>(axis);
            const double at = split.normal[k] * split.dist;
            (split.normal[k] > 0.0 ? front.box.lo[k] : front.box.hi[k]) = at;
            (split.normal[k] > 0.0 ? back.box.hi[k] : back.box.lo[k]) = at;
        } else {
            back.cuts.push_back(split);
            front.cuts.push_back(flipped(split));
        }
        VolumeNode node;
        node.normal = split.normal;
        node.distance = -split.dist;
        node.front = build(front, pieces, fill, depth + 1);
        node.back = build(back, pieces, fill, depth + 1);
        out_.nodes[index] = node;
        return static_cast<uint32_t>(index);
    }

private:
    uint32_t leaf(const Box& box, const Fill& fill)
    {
        VolumeLeaf leaf;
        leaf.box = box;
        leaf.contents = fill.contents;
        leaf.triggers.assign(fill.triggers.begin(), fill.triggers.end());
        out_.leaves.push_back(leaf);
        return CHILD_CELL | static_cast<uint32_t>(out_.leaves.size() - 1);
    }

    // An axis plane of a brush while one cuts the region: the one that
    // leaves a point the fewest brushes to tell apart on the way down (each
    // side's count weighted by its share of the region). Then the slanted
    // plane that the fewest other brushes straddle.
    Plane choose(const Region& region, const std::vector<Piece>& pieces) const
    {
        std::array<std::vector<double>, 3> lows;
        std::array<std::vector<double>, 3> highs;
        for (const Piece& p : pieces) {
            for (size_t k = 0; k < 3; ++k) {
                lows[k].push_back(brushes_[p.brush].bounds.lo[k]);
                highs[k].push_back(brushes_[p.brush].bounds.hi[k]);
            }
        }
        for (size_t k = 0; k < 3; ++k) {
            std::sort(lows[k].begin(), lows[k].end());
            std::sort(highs[k].begin(), highs[k].end());
        }
        bool found = false;
        Plane best{};
        double best_cost = 0.0;
        for (const Piece& p : pieces) {
            for (const uint16_t q : p.open) {
                const Plane& pl = brushes_[p.brush].planes[q];
                const int axis = axis_of(pl.normal);
                if (axis < 0) {
                    continue;
                }
                const size_t k = static_cast<size_t>(axis);
                const double at = pl.normal[k] * pl.dist;
                const auto back = std::lower_bound(lows[k].begin(), lows[k].end(), at) - lows[k].begin();
                const auto front = highs[k].end() - std::upper_bound(highs[k].begin(), highs[k].end(), at);
                const double share = (at - region.box.lo[k]) / (region.box.hi[k] - region.box.lo[k]);
                const double cost = share * static_cast<double>(back) + (1.0 - share) * static_cast<double>(front);
                if (!found || cost < best_cost) {
                    found = true;
                    best = Plane{Vec3{k == 0 ? 1.0 : 0.0, k == 1 ? 1.0 : 0.0, k == 2 ? 1.0 : 0.0}, at};
                    best_cost = cost;
                }
            }
        }
        if (found) {
            return best;
        }
        long best_across = -1;
        for (const Piece& p : pieces) {
            for (const uint16_t q : p.open) {
                const Plane& pl = brushes_[p.brush].planes[q];
                long across = 0;
                for (const Piece& o : pieces) {
                    const std::array<double, 2> e = extent(brushes_[o.brush], pl.normal);
                    across += e[0] < pl.dist && pl.dist < e[1] ? 1 : 0;
                }
                if (best_across < 0 || across < best_across) {
                    best = pl;
                    best_across = across;
                }
            }
        }
        return best;
    }

    const std::vector<HullBrush>& brushes_;
    VolumeMap& out_;
};

} // namespace

uint32_t build_hull_tree(const std::vector<HullBrush>& brushes, const Box& region, VolumeMap& out)
{
    std::vector<Piece> pieces;
    for (size_t i = 0; i < brushes.size(); ++i) {
        Piece p{static_cast<uint32_t>(i), {}};
        for (size_t q = 0; q < brushes[i].planes.size(); ++q) {
            p.open.push_back(static_cast<uint16_t>(q));
        }
        pieces.push_back(std::move(p));
    }
    return HullTreeBuilder(brushes, out).build(Region{region, {}}, pieces, Fill{}, 0);
}

} // namespace mapgen

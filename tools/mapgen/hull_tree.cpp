#include "tools/mapgen/hull_tree.h"

#include "tools/mapgen/hull_fragment.h"
#include "tools/mapgen/vec3.h"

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

private:
    // One leaf for each answer: the walks only read a leaf, so every region
    // answering the same shares it.
    uint32_t leaf(const Fill& fill)
    {
        const auto found = leaves_.find(fill);
        if (found != leaves_.end()) {
            return found->second;
        }
        VolumeLeaf leaf;
        leaf.box = region_;
        leaf.contents = fill.contents;
        leaf.triggers = fill.triggers;
        out_.leaves.push_back(leaf);
        const uint32_t element = CHILD_CELL | static_cast<uint32_t>(out_.leaves.size() - 1);
        leaves_.emplace(fill, element);
        return element;
    }

    // An unsettled side's plane: among many fragments, the axis plane worth
    // most by the fragments' bounds; among few, or with no axis plane left,
    // any plane worth most by the fragments' corners.
    Plane choose(const std::vector<HullFragment>& fragments) const
    {
        bool any_axial = false;
        for (const HullFragment& f : fragments) {
            for (const FragmentSide& s : f.sides) {
                any_axial = any_axial || (!s.settled && axis_of(s.plane.normal) >= 0);
            }
        }
        return any_axial && fragments.size() > SLANTED_AT_MOST ? best_axial(fragments) : best_of_all(fragments);
    }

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

uint32_t build_hull_tree(const std::vector<HullBrush>& brushes, const Box& region, VolumeMap& out)
{
    std::vector<HullFragment> fragments;
    for (size_t i = 0; i < brushes.size(); ++i) {
        HullFragment f = brush_fragment(brushes[i], static_cast<uint32_t>(i));
        if (!f.empty()) {
            fragments.push_back(std::move(f));
        }
    }
    return HullTreeBuilder(brushes, region, out).build(std::move(fragments), Fill{}, 0);
}

} // namespace mapgen

#include "tools/mapgen/vis/convex_merge.h"

#include "tools/mapgen/geometry/winding.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <unordered_set>

namespace mapgen {

namespace {

// A unit of a round: a cell, or a group of a round before; `own` is the
// volume of its cells, at most its shape's. A group of one unit keeps that
// unit's name from round to round; a group of more gets a new one.
struct Unit {
    CellShape shape;
    double own = 0;
    uint32_t name = 0;
};

// Pairs of units, the group's first and a neighbour, by name: the asks
// refused while the group was that unit alone. Rounds after the first ask
// again about every pair they meet, nearly all of them of units that did
// not change (on an open arena most rounds merge a few dozen of thousands),
// and the answer would be the same.
struct RefusedPairs {
    std::unordered_set<uint64_t> pairs;
    uint32_t names = 0; // the names given so far
    static uint64_t key(uint32_t first, uint32_t next) { return uint64_t{first} << 32 | next; }
};

// Groups of units grown from the lowest unit not yet taken, taking every
// neighbour, lowest first, whose shape keeps the group's convex (or within
// `slack` of its cells' volume), until none does. A neighbour refused may
// fit once the group has grown: it is asked again after each one taken,
// but not while the group stays as it was when it was refused (the answer
// would be the same).
std::vector<int> grow_groups(const std::vector<Unit>& units, const std::vector<std::vector<int>>& neighbours,
                             double slack, bool whole_group, std::vector<Unit>& groups, RefusedPairs& refused)
{
    std::vector<int> group(units.size(), -1);
    groups.clear();
    // Counts the shapes groups grow through; a unit refused by the group's
    // shape of this number is not asked again while it stands.
    size_t shape_number = 0;
    std::vector<size_t> refused_by(units.size(), SIZE_MAX);
    for (size_t seed = 0; seed < units.size(); ++seed) {
        if (group[seed] >= 0) {
            continue;
        }
        const int g = static_cast<int>(groups.size());
        group[seed] = g;
        Unit grown = units[seed];
        bool alone = true;
        ++shape_number;
        std::set<int> frontier;
        const auto add_neighbours = [&](size_t unit) {
            for (const int n : neighbours[unit]) {
                if (group[static_cast<size_t>(n)] < 0) {
                    frontier.insert(n);
                }
            }
        };
        add_neighbours(seed);
        for (bool grew = !grown.shape.empty(); grew;) {
            grew = false;
            for (auto it = frontier.begin(); it != frontier.end();) {
                const size_t n = static_cast<size_t>(*it);
                const Unit& next = units[n];
                CellShape both;
                if (group[n] >= 0) {
                    it = frontier.erase(it);
                    continue;
                }
                if (refused_by[n] == shape_number ||
                    (alone && refused.pairs.count(RefusedPairs::key(grown.name, next.name)) != 0)) {
                    ++it;
                    continue;
                }
                // The holding shape grows by at most 1 + slack times the
                // cells' volume it takes in, so that it stays within 1 +
                // slack times its own cells' volume; or only that.
                const double most = whole_group ? (1 + slack) * (grown.own + next.own)
                                                : grown.shape.volume + (1 + slack) * next.own;
                const bool fits = slack > 0 ? near_convex_union(grown.shape, next.shape, most, both)
                                            : convex_union(grown.shape, next.shape, both);
                if (!fits) {
                    refused_by[n] = shape_number;
                    if (alone) {
                        refused.pairs.insert(RefusedPairs::key(grown.name, next.name));
                    }
                    ++it;
                    continue;
                }
                if (alone) {
                    alone = false;
                    grown.name = refused.names++;
                }
                ++shape_number;
                grown.shape = std::move(both);
                grown.own += next.own;
                group[n] = g;
                frontier.erase(it);
                add_neighbours(n);
                grew = true;
                it = frontier.upper_bound(static_cast<int>(n)); // those below wait for the next sweep
            }
        }
        groups.push_back(std::move(grown));
    }
    return group;
}

} // namespace

MergedCells merge_convex_cells(const LevelBsp& level, double slack, bool whole_group)
{
    MergedCells out;
    out.level_cells = level.cells.size();
    // Units: the open cells, then the groups of each round, until a round
    // merges nothing more.
    std::vector<int> unit_of(level.cells.size(), -1);
    std::vector<Unit> units;
    RefusedPairs refused;
    {
        std::vector<CellShape> all = open_cell_shapes(level);
        for (size_t c = 0; c < level.cells.size(); ++c) {
            if (!level.cells[c].solid) {
                unit_of[c] = static_cast<int>(units.size());
                Unit unit;
                unit.own = all[c].volume;
                unit.name = refused.names++;
                unit.shape = std::move(all[c]);
                units.push_back(std::move(unit));
            }
        }
    }
    for (;;) {
        std::vector<std::vector<int>> neighbours(units.size());
        for (const LevelPortal& p : level.portals) {
            const int a = unit_of[static_cast<size_t>(p.cells[0])];
            const int b = unit_of[static_cast<size_t>(p.cells[1])];
            if (a >= 0 && b >= 0 && a != b) {
                neighbours[static_cast<size_t>(a)].push_back(b);
                neighbours[static_cast<size_t>(b)].push_back(a);
            }
        }
        for (std::vector<int>& n : neighbours) {
            std::sort(n.begin(), n.end());
            n.erase(std::unique(n.begin(), n.end()), n.end());
        }
        std::vector<Unit> groups;
        const std::vector<int> group = grow_groups(units, neighbours, slack, whole_group, groups, refused);
        const bool merged = groups.size() < units.size();
        for (int& u : unit_of) {
            u = u >= 0 ? group[static_cast<size_t>(u)] : -1;
        }
        units = std::move(groups);
        if (!merged) {
            break;
        }
    }
    out.merged_of = unit_of;
    out.members.assign(units.size(), {});
    for (size_t c = 0; c < level.cells.size(); ++c) {
        if (unit_of[c] >= 0) {
            out.members[static_cast<size_t>(unit_of[c])].push_back(static_cast<int>(c));
        }
    }
    for (Unit& u : units) {
        out.shapes.push_back(std::move(u.shape));
    }
    out.bsp.world = level.world;
    out.bsp.planes = level.planes;
    out.bsp.cells.resize(out.members.size());
    for (size_t m = 0; m < out.members.size(); ++m) {
        Box box = empty_bounds();
        for (const int c : out.members[m]) {
            const Box& b = level.cells[static_cast<size_t>(c)].box;
            for (size_t k = 0; k < 3; ++k) {
                box.lo[k] = std::min(box.lo[k], b.lo[k]);
                box.hi[k] = std::max(box.hi[k], b.hi[k]);
            }
        }
        out.bsp.cells[m].box = box;
    }
    for (const LevelPortal& p : level.portals) {
        const int a = unit_of[static_cast<size_t>(p.cells[0])];
        const int b = unit_of[static_cast<size_t>(p.cells[1])];
        if (a >= 0 && b >= 0 && a != b) {
            LevelPortal portal = p;
            portal.cells[0] = a;
            portal.cells[1] = b;
            out.bsp.portals.push_back(std::move(portal));
        }
    }
    return out;
}

VisibleSets sets_of_members(const MergedCells& merged, const VisibleSets& merged_sets)
{
    // Row 0 for the cells that see nothing, then one for each merged cell.
    VisibleSets sets(merged.level_cells, merged.members.size() + 1);
    for (size_t m = 0; m < merged.members.size() && m < merged_sets.size(); ++m) {
        const std::span<const uint8_t> seen = merged_sets[m];
        const std::span<uint8_t> row = sets.row(m + 1);
        for (size_t byte = 0; byte < seen.size(); ++byte) {
            for (unsigned bits = seen[byte]; bits != 0; bits &= bits - 1) {
                const size_t other = byte * 8 + static_cast<size_t>(__builtin_ctz(bits));
                if (other >= merged.members.size()) {
                    continue;
                }
                for (const int c : merged.members[other]) {
                    row[static_cast<size_t>(c) >> 3] |= static_cast<uint8_t>(1u << (c & 7));
                }
            }
        }
        for (const int c : merged.members[m]) {
            sets.share(static_cast<size_t>(c), m + 1);
        }
    }
    return sets;
}

} // namespace mapgen

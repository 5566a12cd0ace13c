/*
 * Finds which cells each cell can see by copying the room map into a LevelBsp and walking its
 * portals depth-first from every cell. Cells keep only solidity, and each axis-aligned portal
 * becomes a four-corner winding whose plane number is shared by every portal on the same axis and
 * coordinate. Flow lists each portal as an exit from both of its cells. from() points seen_,
 * source_ and on_path_ at the walk in progress, so it must not be re-entered while running.
 */
#include "tools/mapgen/vis/portal_flow.h"

#include "tools/mapgen/tree/level_bsp.h"
#include "tools/mapgen/vis/separators.h"

#include <cmath>
#include <map>
#include <utility>

namespace mapgen {

namespace {

Points portal_winding(const Portal& p)
{
    // The two axes other than the portal's, in cyclic order: axis 2 gives u = 0 and v = 1.
    const int u = (p.axis + 1) % 3;
    const int v = (p.axis + 2) % 3;
    Points w(4);
    const double uv[4][2] = {{p.box.lo[u], p.box.lo[v]}, {p.box.hi[u], p.box.lo[v]},
                             {p.box.hi[u], p.box.hi[v]}, {p.box.lo[u], p.box.hi[v]}};
    for (size_t c = 0; c < 4; ++c) {
        w[c][p.axis] = p.coord;
        w[c][u] = uv[c][0];
        w[c][v] = uv[c][1];
    }
    return w;
}

struct Exit {
    int portal;
    int to;
};

class Flow {
public:
    explicit Flow(const LevelBsp& bsp) : bsp_(bsp), exits_(bsp.cells.size()), on_path_(bsp.cells.size(), 0)
    {
        for (size_t i = 0; i < bsp.portals.size(); ++i) {
            const LevelPortal& p = bsp.portals[i];
            // Each portal is an exit from both of its cells, so the flow crosses it either way.
            exits_[static_cast<size_t>(p.cells[1])].push_back({static_cast<int>(i), p.cells[0]});
            exits_[static_cast<size_t>(p.cells[0])].push_back({static_cast<int>(i), p.cells[1]});
        }
    }

    CellSet from(int cell)
    {
        // One bit per cell, rounded up to whole bytes: 9 cells take 2 bytes.
        CellSet seen((bsp_.cells.size() + 7) / 8, 0);
        if (bsp_.cells[static_cast<size_t>(cell)].solid) {
            return seen;
        }
        seen_ = &seen;
        mark(cell);
        on_path_[static_cast<size_t>(cell)] = 1;
        // Each exit in turn becomes the source portal, and the cell beyond it is seen unclipped.
        for (const Exit& e : exits_[static_cast<size_t>(cell)]) {
            source_ = e.portal;
            mark(e.to);
            on_path_[static_cast<size_t>(e.to)] = 1;
            pass(e.to, -1, Points{});
            on_path_[static_cast<size_t>(e.to)] = 0;
        }
        on_path_[static_cast<size_t>(cell)] = 0;
        return seen;
    }

private:
    void mark(int cell) { (*seen_)[static_cast<size_t>(cell) >> 3] |= static_cast<uint8_t>(1u << (cell & 7)); }

    bool coplanar(int a, int b) const
    {
        return bsp_.portals[static_cast<size_t>(a)].plane == bsp_.portals[static_cast<size_t>(b)].plane;
    }

    const Points& points(int portal) const { return bsp_.portals[static_cast<size_t>(portal)].winding.points; }

    // In `cell`, reached through the source portal and then `pass_portal`
    // (clipped to `pass`), or through the source portal alone when it is -1.
    void pass(int cell, int pass_portal, const Points& pass_winding)
    {
        for (const Exit& e : exits_[static_cast<size_t>(cell)]) {
            // Cells already on the chain are skipped so that it cannot loop, though another chain
            // may still reach them. Portals in the plane of the source or the last pass are
            // skipped too.
            if (on_path_[static_cast<size_t>(e.to)] != 0 || coplanar(e.portal, source_) ||
                (pass_portal >= 0 && coplanar(e.portal, pass_portal))) {
                continue;
            }
            Points target = points(e.portal);
            if (pass_portal >= 0) {
                // An empty clip means no straight line passes this chain, so the cell is not
                // marked through it.
                target = clip_to_separators(points(source_), pass_winding, target);
                if (target.empty()) {
                    continue;
                }
            }
            mark(e.to);
            on_path_[static_cast<size_t>(e.to)] = 1;
            pass(e.to, e.portal, target);
            on_path_[static_cast<size_t>(e.to)] = 0;
        }
    }

    const LevelBsp& bsp_;
    std::vector<std::vector<Exit>> exits_;
    std::vector<uint8_t> on_path_;
    CellSet* seen_ = nullptr;
    int source_ = -1;
};

} // namespace

std::vector<CellSet> compute_pvs(const BspMap& map)
{
    // The flow needs of the room map only which cells are open and the portals.
    LevelBsp bsp;
    for (const BspCell& c : map.cells) {
        LevelCell cell;
        // A negative room marks a solid cell.
        cell.solid = c.room < 0;
        bsp.cells.push_back(cell);
    }
    std::map<std::pair<int, double>, int> planes;
    for (const Portal& p : map.portals) {
        LevelPortal portal;
        portal.winding.points = portal_winding(p);
        // emplace keeps the existing number for a repeated (axis, coord), while each new plane is
        // numbered in order of first use.
        portal.plane = planes.emplace(std::make_pair(p.axis, p.coord), static_cast<int>(planes.size())).first->second;
        portal.cells[0] = p.front_cell;
        portal.cells[1] = p.back_cell;
        bsp.portals.push_back(portal);
    }
    Flow flow(bsp);
    std::vector<CellSet> sets;
    sets.reserve(bsp.cells.size());
    for (size_t c = 0; c < bsp.cells.size(); ++c) {
        sets.push_back(flow.from(static_cast<int>(c)));
    }
    return sets;
}

} // namespace mapgen

/*
 * Builds the room map's BSP from a room model: it splits space on the faces of room boxes and
 * drawn-block boxes until each cell lies in one room or none. It then finds portals between
 * touching open cells and builds wall polygons on each open cell's faces, with the portal openings
 * cut out. build_bsp runs these steps in an order that matters: Builder fills nodes and cells,
 * find_portals reads the cells, add_walls reads the portals, and tile_walls re-cuts the finished
 * walls and rewrites each cell's polygon range. Nodes, walls and mover walls share one plane
 * table, so an equal (axis, coordinate) pair gets one index.
 */
#include "tools/mapgen/tree/bsp_map.h"

#include "tools/mapgen/tree/block_faces.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace mapgen {

namespace {

// A candidate split plane, given as an axis from 0 to 2 and a coordinate on it. Ordering by axis
// first, then by coordinate, fixes the order in which choose meets candidates, and so which one
// wins a tie.
struct Split {
    int axis;
    double coord;
    bool operator<(const Split& o) const { return axis != o.axis ? axis < o.axis : coord < o.coord; }
};

// Builds the tree top-down into map_. Nodes and cells are appended as the recursion reaches them,
// so child indices come from the vector sizes.
class Builder {
public:
    Builder(const RoomModel& model, BspMap& map) : model_(model), map_(map) {}

    // The child code of the subtree over the region; `blocks` are the drawn
    // blocks that meet it.
    uint32_t build(const Box& region, const std::vector<int>& rooms, const std::vector<int>& blocks)
    {
        // Only faces strictly inside the region count. A face on the region's border would leave
        // one side empty and the other equal to the region, so recursing on it would never end.
        std::set<Split> candidates;
        const auto add = [&](const Box& b) {
            for (int k = 0; k < 3; ++k) {
                for (const double c : {b.lo[k], b.hi[k]}) {
                    if (region.lo[k] < c && c < region.hi[k]) {
                        candidates.insert({k, c});
                    }
                }
            }
        };
        for (const int r : rooms) {
            add(model_.rooms[static_cast<size_t>(r)].box);
        }
        for (const int b : blocks) {
            add(model_.blocks[static_cast<size_t>(b)].box);
        }
        if (candidates.empty()) {
            // No face cuts the region: it lies inside its one room, or in
            // none, and inside a block or outside every one.
            BspCell cell;
            cell.box = region;
            // A leaf is open, with a room, only when some room reaches it and no drawn block does.
            // When both meet it, the leaf keeps blocks.front() and its room becomes -1. A block
            // that no room reaches leaves both at -1.
            cell.room = rooms.empty() || !blocks.empty() ? -1 : rooms.front();
            cell.block = rooms.empty() || blocks.empty() ? -1 : blocks.front();
            map_.cells.push_back(cell);
            // CHILD_CELL is or-ed in so that a parent can tell a cell index from a node index.
            return CHILD_CELL | static_cast<uint32_t>(map_.cells.size() - 1);
        }
        const Split split = choose(candidates, rooms);
        // The slot is reserved before recursing, so this node gets a lower index than its
        // descendants. It is filled through the index, not a reference, because the recursive
        // calls grow map_.nodes and may move it.
        const size_t index = map_.nodes.size();
        map_.nodes.emplace_back();
        BspNode node;
        node.plane = map_.planes.index(split.axis, split.coord);
        node.box = region;
        node.front_box = region;
        // Front is the side at or above the plane; back is the side below it.
        node.front_box.lo[static_cast<size_t>(split.axis)] = split.coord;
        node.back_box = region;
        node.back_box.hi[static_cast<size_t>(split.axis)] = split.coord;
        // Each side gets only the rooms and blocks that still overlap it, which shrinks the
        // candidate set as the recursion goes down.
        node.front = build(node.front_box, rooms_in(node.front_box, rooms), blocks_in(node.front_box, blocks));
        node.back = build(node.back_box, rooms_in(node.back_box, rooms), blocks_in(node.back_box, blocks));
        map_.nodes[index] = node;
        return static_cast<uint32_t>(index);
    }

private:
    // Keeps the input order. Since build_bsp lists blocks by rising index, blocks.front() in a
    // leaf is the lowest-indexed block that overlaps it.
    std::vector<int> blocks_in(const Box& region, const std::vector<int>& blocks) const
    {
        std::vector<int> out;
        for (const int b : blocks) {
            if (boxes_overlap(region, model_.blocks[static_cast<size_t>(b)].box)) {
                out.push_back(b);
            }
        }
        return out;
    }

    std::vector<int> rooms_in(const Box& region, const std::vector<int>& rooms) const
    {
        std::vector<int> out;
        for (const int r : rooms) {
            if (boxes_overlap(region, model_.rooms[static_cast<size_t>(r)].box)) {
                out.push_back(r);
            }
        }
        return out;
    }

    // Fewest rooms cut, then the most even split; the first such in axis and
    // coordinate order, so that the same description gives the same tree.
    Split choose(const std::set<Split>& candidates, const std::vector<int>& rooms) const
    {
        // The first candidate always takes the lead, because a best_score of -1 marks that none
        // has been scored yet.
        Split best = *candidates.begin();
        long best_score = -1;
        for (const Split& s : candidates) {
            long front = 0;
            long back = 0;
            long cut = 0;
            for (const int r : rooms) {
                const Box& b = model_.rooms[static_cast<size_t>(r)].box;
                // A room that only touches the plane counts on its own side, not as cut.
                if (b.lo[static_cast<size_t>(s.axis)] >= s.coord) {
                    ++front;
                } else if (b.hi[static_cast<size_t>(s.axis)] <= s.coord) {
                    ++back;
                } else {
                    ++cut;
                }
            }
            // A cut weighs 1000 times a unit of imbalance. Example: with three rooms, a plane
            // leaving 2 in front and 1 behind scores 1, while one that cuts a room and leaves 1
            // and 1 scores 1000. Blocks are not counted.
            const long score = cut * 1000 + std::labs(front - back);
            // Strict less keeps the earliest candidate among equal scores.
            if (best_score < 0 || score < best_score) {
                best = s;
                best_score = score;
            }
        }
        return best;
    }

    const RoomModel& model_;
    BspMap& map_;
};

// The two in-plane axes, taken cyclically: axis 0 gives 1 and 2, axis 1 gives 2 and 0, axis 2
// gives 0 and 1. This keeps u, v and the axis in right-handed order.
int u_axis(int axis) { return (axis + 1) % 3; }
int v_axis(int axis) { return (axis + 2) % 3; }

// The open part of the face that two open cells share on the plane (axis, coord).
void add_portals(const RoomModel& model, BspMap& map, int below, int above, int axis)
{
    // find_portals calls this only when below's high coordinate on the axis equals above's low
    // one, so the two faces lie on one plane.
    const BspCell& lo = map.cells[static_cast<size_t>(below)];
    const BspCell& hi = map.cells[static_cast<size_t>(above)];
    Box face;
    // The shared face is the intersection of the two boxes, then flattened onto the plane.
    for (int k = 0; k < 3; ++k) {
        face.lo[k] = std::max(lo.box.lo[k], hi.box.lo[k]);
        face.hi[k] = std::min(lo.box.hi[k], hi.box.hi[k]);
    }
    const double coord = lo.box.hi[static_cast<size_t>(axis)];
    face.lo[static_cast<size_t>(axis)] = coord;
    face.hi[static_cast<size_t>(axis)] = coord;
    const int u = u_axis(axis);
    const int v = v_axis(axis);
    // Cells that meet only along an edge or a corner share no area and get no portal.
    if (!(face.lo[u] < face.hi[u] && face.lo[v] < face.hi[v])) {
        return;
    }
    const auto add = [&](const Box& box) { map.portals.push_back({axis, coord, box, below, above}); };
    // Within one room the whole shared face is open. Between two rooms, a portal is made for each
    // doorway of those rooms on this plane, clipped to it. Example: a shared face spanning u 0..10
    // and a door spanning u 4..6 give a portal over 4..6.
    if (lo.room == hi.room) {
        add(face);
        return;
    }
    for (const Doorway& door : model.doors) {
        const bool joins = (door.a == lo.room && door.b == hi.room) || (door.a == hi.room && door.b == lo.room);
        // A door counts only when its low coordinate on the axis equals the plane's exactly.
        if (!joins || door.axis != axis || door.box.lo[static_cast<size_t>(axis)] != coord) {
            continue;
        }
        Box open = face;
        for (const int k : {u, v}) {
            open.lo[k] = std::max(face.lo[k], door.box.lo[k]);
            open.hi[k] = std::min(face.hi[k], door.box.hi[k]);
        }
        if (open.lo[u] < open.hi[u] && open.lo[v] < open.hi[v]) {
            add(open);
        }
    }
}

// Tests every ordered pair of open cells, so each touching pair is found once, from the lower
// cell. Cells with room -1 never get portals. The cost grows with the square of the cell count.
void find_portals(const RoomModel& model, BspMap& map)
{
    const int n = static_cast<int>(map.cells.size());
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (i == j || map.cells[static_cast<size_t>(i)].room < 0 || map.cells[static_cast<size_t>(j)].room < 0) {
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                if (map.cells[static_cast<size_t>(i)].box.hi[k] == map.cells[static_cast<size_t>(j)].box.lo[k]) {
                    add_portals(model, map, i, j, k);
                }
            }
        }
    }
}

} // namespace

// Cuts the openings out of a face, given as u low, u high, v low, v high, and returns the
// remaining wall as rectangles. The grid of all edges is scanned row by row, testing each grid
// cell at its midpoint and joining runs of wall into strips. Strips with equal u spans are then
// stacked. Example: face 0..10 by 0..10 with opening 4..6 by 0..3 gives strips 0..4 and 6..10 in
// row 0..3 and strip 0..10 in row 3..10, so three rectangles.
std::vector<std::array<double, 4>> wall_rectangles(const std::array<double, 4>& face,
                                                    const std::vector<std::array<double, 4>>& open)
{
    std::set<double> us{face[0], face[1]};
    std::set<double> vs{face[2], face[3]};
    for (const auto& o : open) {
        us.insert(o[0]);
        us.insert(o[1]);
        vs.insert(o[2]);
        vs.insert(o[3]);
    }
    const std::vector<double> u(us.begin(), us.end());
    const std::vector<double> v(vs.begin(), vs.end());
    std::vector<std::array<double, 4>> rows; // strips of wall squares, row by row
    for (size_t j = 0; j + 1 < v.size(); ++j) {
        const double vm = (v[j] + v[j + 1]) / 2;
        size_t i = 0;
        while (i + 1 < u.size()) {
            const auto is_wall = [&](size_t at) {
                const double um = (u[at] + u[at + 1]) / 2;
                // Because the comparisons are strict, a grid cell counts as open only when its
                // midpoint lies inside an opening.
                return std::none_of(open.begin(), open.end(),
                                    [&](const auto& o) { return o[0] < um && um < o[1] && o[2] < vm && vm < o[3]; });
            };
            if (!is_wall(i)) {
                ++i;
                continue;
            }
            size_t end = i + 1;
            while (end + 1 < u.size() && is_wall(end)) {
                ++end;
            }
            rows.push_back({u[i], u[end], v[j], v[j + 1]});
            i = end;
        }
    }
    std::vector<std::array<double, 4>> blocks;
    for (const auto& r : rows) {
        // Rows come in rising v, so a strip extends a rectangle only when the rectangle has the
        // same u span and ends at the strip's lower v.
        auto grows = std::find_if(blocks.begin(), blocks.end(),
                                  [&](const auto& b) { return b[0] == r[0] && b[1] == r[1] && b[3] == r[2]; });
        if (grows != blocks.end()) {
            (*grows)[3] = r[3];
        } else {
            blocks.push_back(r);
        }
    }
    return blocks;
}

// Builds a quad on the plane at coord over rectangle r. Upper walls take the corners as (u low, v
// low), (u high, v low), (u high, v high), (u low, v high); lower walls take them in reverse.
// Either way the quad faces into its cell.
WallPolygon make_wall(int cell, int axis, double coord, int plane, bool upper, const std::array<double, 4>& r)
{
    WallPolygon w;
    w.cell = cell;
    w.plane = plane;
    // opposite is true for a wall on the cell's high face.
    w.opposite = upper;
    const int u = u_axis(axis);
    const int v = v_axis(axis);
    const std::array<std::array<double, 2>, 4> uv = {{{r[0], r[2]}, {r[1], r[2]}, {r[1], r[3]}, {r[0], r[3]}}};
    for (size_t c = 0; c < 4; ++c) {
        const size_t at = upper ? c : 3 - c; // clockwise seen from inside
        w.corners[at][static_cast<size_t>(axis)] = coord;
        w.corners[at][static_cast<size_t>(u)] = uv[c][0];
        w.corners[at][static_cast<size_t>(v)] = uv[c][1];
    }
    return w;
}

namespace {

// For each of the cell's six faces, the portals on that plane that touch this cell become
// openings. The rest of the face is cut into rectangles, then into block pieces. The cell's
// polygons are appended as one run, recorded by first_polygon and polygon_count.
void add_walls(const RoomModel& model, BspMap& map, int cell_index)
{
    BspCell& cell = map.cells[static_cast<size_t>(cell_index)];
    cell.first_polygon = static_cast<int>(map.polygons.size());
    for (int axis = 0; axis < 3; ++axis) {
        const int u = u_axis(axis);
        const int v = v_axis(axis);
        for (const bool upper : {false, true}) {
            const double coord = upper ? cell.box.hi[axis] : cell.box.lo[axis];
            std::vector<std::array<double, 4>> open;
            for (const Portal& p : map.portals) {
                // Matching on either cell picks up a portal whether this cell lies below or above
                // it.
                if (p.axis == axis && p.coord == coord && (p.back_cell == cell_index || p.front_cell == cell_index)) {
                    open.push_back({p.box.lo[u], p.box.hi[u], p.box.lo[v], p.box.hi[v]});
                }
            }
            const int plane = map.planes.index(axis, coord);
            for (const auto& whole : wall_rectangles({cell.box.lo[u], cell.box.hi[u], cell.box.lo[v], cell.box.hi[v]}, open)) {
                // Cut where blocks against the plane begin and end, so that
                // each piece shows one block or the room's wall.
                for (const auto& r : block_pieces(model, axis, coord, whole)) {
                    map.polygons.push_back(make_wall(cell_index, axis, coord, plane, upper, r));
                    // middle holds only the in-plane coordinates; its component on the axis stays
                    // zero.
                    Point middle{};
                    middle[static_cast<size_t>(u)] = (r[0] + r[1]) / 2;
                    middle[static_cast<size_t>(v)] = (r[2] + r[3]) / 2;
                    // The sign is the direction from the wall into the cell: -1 for the high face,
                    // +1 for the low one.
                    map.polygons.back().block = block_face(model, cell.room, axis, coord, upper ? -1 : 1, middle);
                }
            }
        }
    }
    cell.polygon_count = static_cast<int>(map.polygons.size()) - cell.first_polygon;
}

// Splits every wall on one grid per axis: the multiples of the step and every
// corner coordinate of any wall. Walls then meet only at whole edges, so no
// vertex of one lies inside an edge of another, and a drawn frame has no
// cracks where the rounding of such a vertex would open one.
void tile_walls(BspMap& map, double step)
{
    // Grid lines on each axis start with the multiples of step from the first at or above world.lo
    // up to below world.hi. For example, world 0..10 with step 4 gives 0, 4 and 8. Every wall
    // corner coordinate is then added.
    std::array<std::set<double>, 3> lines;
    for (int k = 0; k < 3; ++k) {
        for (double c = std::ceil(map.world.lo[k] / step) * step; c < map.world.hi[k]; c += step) {
            lines[static_cast<size_t>(k)].insert(c);
        }
    }
    for (const WallPolygon& w : map.polygons) {
        for (const Point& p : w.corners) {
            for (size_t k = 0; k < 3; ++k) {
                lines[k].insert(p[k]);
            }
        }
    }
    // The cut points of a span are its two ends plus each grid line strictly between them.
    const auto cuts = [&](int axis, double lo, double hi) {
        std::vector<double> out{lo};
        for (auto it = lines[static_cast<size_t>(axis)].upper_bound(lo); it != lines[static_cast<size_t>(axis)].end() && *it < hi; ++it) {
            out.push_back(*it);
        }
        out.push_back(hi);
        return out;
    };
    std::vector<WallPolygon> tiled;
    // Walls are rebuilt cell by cell into a new list, and each cell's range is rewritten to point
    // into it. Example: a wall over u 2..10 with lines at 4 and 8 becomes three tiles per row.
    for (BspCell& cell : map.cells) {
        const int first = static_cast<int>(tiled.size());
        for (int i = cell.first_polygon; i < cell.first_polygon + cell.polygon_count; ++i) {
            const WallPolygon& w = map.polygons[static_cast<size_t>(i)];
            const int axis = map.planes.entries()[static_cast<size_t>(w.plane)].axis;
            const int u = u_axis(axis);
            const int v = v_axis(axis);
            // Every corner has the same component on the axis, so lo[axis] is the wall's plane
            // coordinate.
            double lo[3];
            double hi[3];
            for (size_t k = 0; k < 3; ++k) {
                lo[k] = std::min({w.corners[0][k], w.corners[1][k], w.corners[2][k], w.corners[3][k]});
                hi[k] = std::max({w.corners[0][k], w.corners[1][k], w.corners[2][k], w.corners[3][k]});
            }
            const std::vector<double> us = cuts(u, lo[u], hi[u]);
            const std::vector<double> vs = cuts(v, lo[v], hi[v]);
            for (size_t b = 0; b + 1 < vs.size(); ++b) {
                for (size_t a = 0; a + 1 < us.size(); ++a) {
                    // Each tile keeps the source wall's cell, plane, side and block.
                    tiled.push_back(make_wall(w.cell, axis, lo[axis], w.plane, w.opposite, {us[a], us[a + 1], vs[b], vs[b + 1]}));
                    tiled.back().block = w.block;
                }
            }
        }
        cell.first_polygon = first;
        cell.polygon_count = static_cast<int>(tiled.size()) - first;
    }
    map.polygons = std::move(tiled);
}

} // namespace

// Uses a linear search with exact equality, so coordinates that differ only by rounding get
// separate entries. New pairs are appended, so earlier indices never change.
int PlaneTable::index(int axis, double coord)
{
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].axis == axis && entries_[i].coord == coord) {
            return static_cast<int>(i);
        }
    }
    entries_.push_back({axis, coord});
    return static_cast<int>(entries_.size() - 1);
}

BspMap build_bsp(const RoomModel& model)
{
    BspMap map;
    // Starts from the first room, so the model must hold at least one.
    map.world = model.rooms.front().box;
    for (const Room& r : model.rooms) {
        for (int k = 0; k < 3; ++k) {
            map.world.lo[k] = std::min(map.world.lo[k], r.box.lo[k]);
            map.world.hi[k] = std::max(map.world.hi[k], r.box.hi[k]);
        }
    }
    for (int k = 0; k < 3; ++k) {
        // The margin-expanded bounds are rounded through float, so they hold values that a float
        // represents exactly.
        map.world.lo[k] = static_cast<float>(map.world.lo[k] - model.margin);
        map.world.hi[k] = static_cast<float>(map.world.hi[k] + model.margin);
    }
    std::vector<int> all(model.rooms.size());
    for (size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<int>(i);
    }
    // Only blocks accepted by block_drawn take part in splits; the others create no cell boundary.
    std::vector<int> blocks;
    for (size_t i = 0; i < model.blocks.size(); ++i) {
        if (block_drawn(model.blocks[i])) {
            blocks.push_back(static_cast<int>(i));
        }
    }
    // The returned root code is dropped. When any room face lies strictly inside the world, the
    // first call makes a node, so the root is node 0.
    Builder(model, map).build(map.world, all, blocks);
    // Walls need the portals, so this runs before add_walls.
    find_portals(model, map);
    for (size_t c = 0; c < map.cells.size(); ++c) {
        if (map.cells[c].room >= 0) {
            add_walls(model, map, static_cast<int>(c));
        } else {
            // Closed cells get no walls. Their first_polygon is set to the current end of the
            // list.
            map.cells[c].first_polygon = static_cast<int>(map.polygons.size());
        }
    }
    // Tiling runs only after every cell's walls exist, since each wall's corners add grid lines
    // for all the others.
    tile_walls(map, wall_tile_step(model));
    // A mover's face on its upper side faces +axis as a cell's lower wall does.
    for (const Box& b : model.movers) {
        map.movers.push_back(b);
        for (int axis = 0; axis < 3; ++axis) {
            const int u = u_axis(axis);
            const int v = v_axis(axis);
            const std::array<double, 4> r = {b.lo[static_cast<size_t>(u)], b.hi[static_cast<size_t>(u)],
                                             b.lo[static_cast<size_t>(v)], b.hi[static_cast<size_t>(v)]};
            for (const bool upper : {true, false}) {
                const double coord = upper ? b.lo[static_cast<size_t>(axis)] : b.hi[static_cast<size_t>(axis)];
                // Mover walls belong to no cell (-1). They are added after tiling, so they stay
                // whole.
                map.mover_walls.push_back(make_wall(-1, axis, coord, map.planes.index(axis, coord), upper, r));
            }
        }
    }
    return map;
}

} // namespace mapgen

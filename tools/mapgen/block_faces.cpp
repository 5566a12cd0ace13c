/*
 * Adds the faces of the room model's drawn blocks to a BSP map as wall polygons, in each room cell
 * they face into. FaceBuilder first gathers cut lines on each axis: a regular grid every `step`
 * across the world plus the bounds of every drawn block. For each cell it clips each block side to
 * the cell, keeps only what the portals open if the side lies on the cell's own boundary,
 * subtracts what other drawn blocks hide, and cuts the rest on those shared lines. add_block_faces
 * then rebuilds map.polygons cell by cell, each cell's old polygons followed by its new ones, and
 * repoints first_polygon and polygon_count at the new ranges.
 */
#include "tools/mapgen/block_faces.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace mapgen {

namespace {

using Rect = std::array<double, 4>; // u0, u1, v0, v1

bool clip(const Rect& a, const Rect& b, Rect& out)
{
    out = {std::max(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::min(a[3], b[3])};
    // True only for a positive area: rectangles sharing just an edge, like u 0..10 and u 10..20,
    // give u0 = u1 = 10 and false.
    return out[0] < out[1] && out[2] < out[3];
}

Rect rect_of(const Box& b, int u, int v)
{
    return {b.lo[static_cast<size_t>(u)], b.hi[static_cast<size_t>(u)], b.lo[static_cast<size_t>(v)],
            b.hi[static_cast<size_t>(v)]};
}

// Whether the space just in front of the plane (axis, coord), on the side
// `facing` (+1 or -1), lies in the box's span on that axis.
bool in_front(const Box& b, int axis, double coord, int facing)
{
    const double lo = b.lo[static_cast<size_t>(axis)];
    const double hi = b.hi[static_cast<size_t>(axis)];
    // A face at x = 64 facing +x is in front of a box spanning 64..128 but not one spanning 0..64;
    // facing -x it is the reverse.
    return facing > 0 ? lo <= coord && coord < hi : lo < coord && coord <= hi;
}

class FaceBuilder {
public:
    FaceBuilder(const RoomModel& model, double step, const BspMap& map) : model_(model), map_(map)
    {
        // One grid for all blocks, so that faces meeting at an edge are cut alike there.
        for (size_t k = 0; k < 3; ++k) {
            // The grid starts at the first multiple of step at or above world.lo, e.g. lo -100
            // with step 64 gives -64, 0, 64 and on; step must be positive for the loop to end.
            for (double c = std::ceil(map.world.lo[k] / step) * step; c < map.world.hi[k]; c += step) {
                lines_[k].insert(c);
            }
            for (const Block& b : model.blocks) {
                // The set keeps one copy of bounds that several blocks share.
                if (block_drawn(b)) {
                    lines_[k].insert(b.box.lo[k]);
                    lines_[k].insert(b.box.hi[k]);
                }
            }
        }
    }

    // The faces of every drawn block seen from the cell, in block order.
    void add(int cell_index, PlaneTable& planes, std::vector<WallPolygon>& out) const
    {
        // Output order is block, then axis, then +1 before -1.
        for (size_t i = 0; i < model_.blocks.size(); ++i) {
            if (!block_drawn(model_.blocks[i])) {
                continue;
            }
            for (int axis = 0; axis < 3; ++axis) {
                for (const int facing : {1, -1}) {
                    add_face(static_cast<int>(i), axis, facing, cell_index, planes, out);
                }
            }
        }
    }

private:
    void add_face(int block, int axis, int facing, int cell_index, PlaneTable& planes, std::vector<WallPolygon>& out) const
    {
        const Box& box = model_.blocks[static_cast<size_t>(block)].box;
        const BspCell& cell = map_.cells[static_cast<size_t>(cell_index)];
        const size_t a = static_cast<size_t>(axis);
        // A +1 face is the box's hi side, facing away along the axis; a -1 face is its lo side.
        const double coord = facing > 0 ? box.hi[a] : box.lo[a];
        // The other two axes in cyclic order: axis 0 gives 1 and 2, axis 1 gives 2 and 0, axis 2
        // gives 0 and 1.
        const int u = (axis + 1) % 3;
        const int v = (axis + 2) % 3;
        Rect face{};
        if (!in_front(cell.box, axis, coord, facing) || !clip(rect_of(box, u, v), rect_of(cell.box, u, v), face)) {
            return;
        }
        // On the cell's own boundary only the openings to its neighbours show it.
        std::vector<Rect> pieces;
        const bool on_boundary = coord == (facing > 0 ? cell.box.lo[a] : cell.box.hi[a]);
        // When no portal of this cell lies on that plane, pieces stays empty and the face adds
        // nothing to this cell.
        if (on_boundary) {
            for (const Portal& p : map_.portals) {
                Rect open{};
                // A portal counts when it lies on the same plane and has this cell on either side.
                if (p.axis == axis && p.coord == coord && (p.back_cell == cell_index || p.front_cell == cell_index) &&
                    clip(face, rect_of(p.box, u, v), open)) {
                    pieces.push_back(open);
                }
            }
        } else {
            pieces.push_back(face);
        }
        const int plane = planes.index(axis, coord);
        for (const Rect& piece : pieces) {
            std::vector<Rect> covered;
            for (size_t j = 0; j < model_.blocks.size(); ++j) {
                const Block& other = model_.blocks[j];
                Rect c{};
                // Other drawn blocks that also fill the space in front of the face hide the parts
                // they overlap; these go with the piece to wall_rectangles.
                if (static_cast<int>(j) != block && block_drawn(other) && in_front(other.box, axis, coord, facing) &&
                    clip(piece, rect_of(other.box, u, v), c)) {
                    covered.push_back(c);
                }
            }
            for (const Rect& r : wall_rectangles(piece, covered)) {
                // Each remaining rectangle splits at every grid line strictly inside it, so a span
                // 0..96 with a line at 64 becomes 0..64 and 64..96, cut the same way as any face
                // meeting it there.
                const std::vector<double> us = cuts(u, r[0], r[1]);
                const std::vector<double> vs = cuts(v, r[2], r[3]);
                for (size_t y = 0; y + 1 < vs.size(); ++y) {
                    for (size_t x = 0; x + 1 < us.size(); ++x) {
                        WallPolygon w = make_wall(cell_index, axis, coord, plane, facing < 0, {us[x], us[x + 1], vs[y], vs[y + 1]});
                        w.block = block;
                        out.push_back(w);
                    }
                }
            }
        }
    }

    std::vector<double> cuts(int axis, double lo, double hi) const
    {
        const std::set<double>& lines = lines_[static_cast<size_t>(axis)];
        std::vector<double> out{lo};
        // upper_bound skips lo itself and the test stops before hi, so neither end is listed
        // twice.
        for (auto it = lines.upper_bound(lo); it != lines.end() && *it < hi; ++it) {
            out.push_back(*it);
        }
        out.push_back(hi);
        return out;
    }

    const RoomModel& model_;
    const BspMap& map_;
    std::array<std::set<double>, 3> lines_;
};

} // namespace

// Blocks whose contents are at or below VOLUME_PENETRABLE_MAX get no faces and hide nothing.
bool block_drawn(const Block& block) { return block.contents > VOLUME_PENETRABLE_MAX; }

void add_block_faces(const RoomModel& model, double step, BspMap& map)
{
    const FaceBuilder faces(model, step, map);
    std::vector<WallPolygon> polygons;
    for (size_t c = 0; c < map.cells.size(); ++c) {
        BspCell& cell = map.cells[c];
        const int first = static_cast<int>(polygons.size());
        // Old polygons are read from map.polygons while the new vector grows, so each cell's old
        // range stays valid until the swap at the end.
        polygons.insert(polygons.end(), map.polygons.begin() + cell.first_polygon,
                        map.polygons.begin() + cell.first_polygon + cell.polygon_count);
        // Only cells belonging to a room (room >= 0) receive block faces; other cells keep just
        // their old polygons.
        if (cell.room >= 0) {
            faces.add(static_cast<int>(c), map.planes, polygons);
        }
        cell.first_polygon = first;
        cell.polygon_count = static_cast<int>(polygons.size()) - first;
    }
    map.polygons = std::move(polygons);
}

} // namespace mapgen

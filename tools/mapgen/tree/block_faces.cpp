/*
 * Decides what the walls of a room's open cells show where drawn blocks stand in the room.
 * block_pieces cuts a wall rectangle along the edges of blocks and doorways on its plane.
 * block_face then probes just behind one piece's middle: it returns the block found there when
 * that point is in the wall's own room or reached through a doorway joining the rooms, and -1
 * otherwise.
 */
#include "tools/mapgen/tree/block_faces.h"

#include <set>

namespace mapgen {

namespace {

// Strict, so a point exactly on a face lies in no box; block_face therefore probes 1e-3 off the
// plane.
bool strictly_inside(const Box& b, const Point& p)
{
    for (size_t k = 0; k < 3; ++k) {
        if (!(b.lo[k] < p[k] && p[k] < b.hi[k])) {
            return false;
        }
    }
    return true;
}

} // namespace

bool block_drawn(const Block& block) { return block.contents > VOLUME_PENETRABLE_MAX; }

// Where drawn blocks overlap, the first in model order wins.
int block_at(const RoomModel& model, const Point& p)
{
    for (size_t i = 0; i < model.blocks.size(); ++i) {
        if (block_drawn(model.blocks[i]) && strictly_inside(model.blocks[i].box, p)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::vector<std::array<double, 4>> block_pieces(const RoomModel& model, int axis, double coord,
                                                const std::array<double, 4>& r)
{
    const size_t a = static_cast<size_t>(axis);
    const size_t u = static_cast<size_t>((axis + 1) % 3);
    const size_t v = static_cast<size_t>((axis + 2) % 3);
    // The sets keep r's ends, and only cuts strictly inside are added: a u span of 0..128 with a
    // block face from 32 to 64 gives {0, 32, 64, 128}, that is three pieces along u.
    std::set<double> us{r[0], r[1]};
    std::set<double> vs{r[2], r[3]};
    const auto cut_at = [&](const Box& box) {
        for (const double c : {box.lo[u], box.hi[u]}) {
            if (r[0] < c && c < r[1]) {
                us.insert(c);
            }
        }
        for (const double c : {box.lo[v], box.hi[v]}) {
            if (r[2] < c && c < r[3]) {
                vs.insert(c);
            }
        }
    };
    for (const Block& b : model.blocks) {
        if (block_drawn(b) && (b.box.lo[a] == coord || b.box.hi[a] == coord)) {
            cut_at(b.box);
        }
    }
    // A block shows through a doorway: the door's edges part its face from the wall.
    for (const Doorway& d : model.doors) {
        if (d.axis == axis && d.box.lo[a] == coord) {
            cut_at(d.box);
        }
    }
    std::vector<std::array<double, 4>> out;
    // Pieces come row by row, v outer and u inner, one for each pair of neighbouring cuts.
    for (auto y = vs.begin(); std::next(y) != vs.end(); ++y) {
        for (auto x = us.begin(); std::next(x) != us.end(); ++x) {
            out.push_back({*x, *std::next(x), *y, *std::next(y)});
        }
    }
    return out;
}

int block_face(const RoomModel& model, int room, int axis, double coord, int facing, const Point& middle)
{
    Point behind = middle;
    // The probe steps against the facing: facing +1 probes at coord - 0.001, inside what lies
    // behind the wall.
    behind[static_cast<size_t>(axis)] = coord - 1e-3 * facing;
    const int block = block_at(model, behind);
    if (block < 0) {
        return -1;
    }
    // A probe in no room returns -1; one in another room counts only through a doorway on this
    // plane that joins the two rooms and holds `middle` strictly in its other two axes.
    for (size_t r = 0; r < model.rooms.size(); ++r) {
        if (!strictly_inside(model.rooms[r].box, behind)) {
            continue;
        }
        if (static_cast<int>(r) == room) {
            return block;
        }
        for (const Doorway& d : model.doors) {
            const bool joins = (d.a == room && d.b == static_cast<int>(r)) || (d.b == room && d.a == static_cast<int>(r));
            bool within = joins && d.axis == axis && d.box.lo[static_cast<size_t>(axis)] == coord;
            for (size_t k = 0; k < 3 && within; ++k) {
                within = static_cast<int>(k) == axis || (d.box.lo[k] < middle[k] && middle[k] < d.box.hi[k]);
            }
            if (within) {
                return block;
            }
        }
    }
    return -1;
}

} // namespace mapgen

#pragma once
// The blocks and stairs of a room description in the map's tree: a block that
// stops bodies is solid space inside its room, so that its faces are the walls
// of the open cells around it.
#include "tools/mapgen/tree/bsp_map.h"

#include <array>
#include <vector>

namespace mapgen {

// Whether a block is drawn: one that stops bodies is, one they walk into
// (water and the like) is left to the room's look or the scripts.
bool block_drawn(const Block& block);

// The first drawn block holding the point strictly inside; -1 for none.
int block_at(const RoomModel& model, const Point& p);

// The rectangle {u0, u1, v0, v1} on the plane (axis, coord), u and v the
// axes after `axis`, cut where the faces of drawn blocks and the doorways on
// that plane begin and end.
std::vector<std::array<double, 4>> block_pieces(const RoomModel& model, int axis, double coord,
                                                const std::array<double, 4>& r);

// The block whose face a wall of an open cell in `room` shows: the wall lies
// on the plane (axis, coord), faces `facing` (+1: +axis), and `middle` is a
// point of it. A wall that would stand there without the block (between two
// rooms outside their doorways, or against the solid outside the rooms)
// shows the room's own wall: -1.
int block_face(const RoomModel& model, int room, int axis, double coord, int facing, const Point& middle);

} // namespace mapgen

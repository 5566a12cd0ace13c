#pragma once
// The drawn faces of a room description's blocks and stairs.
#include "tools/mapgen/bsp_map.h"

namespace mapgen {

// Whether a block is drawn: one that stops bodies is, one they walk into
// (water and the like) is left to the room's look or the scripts.
bool block_drawn(const Block& block);

// Adds, after each open cell's walls, the parts of the drawn blocks' faces
// that can be seen from it: not those against a wall, a floor or another
// block, split on the grid of `step` and the blocks' corners.
void add_block_faces(const RoomModel& model, double step, BspMap& map);

} // namespace mapgen

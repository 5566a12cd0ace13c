#pragma once
// A level of rooms on a square grid, as a mapper would build it from
// brushes: each room with its floor and ceiling, walls to its neighbours
// with a doorway in each, a pillar, a ramp, two detail crates and a light.
#include "tools/mapgen/level_model.h"

namespace bench_level {

constexpr double ROOM = 256.0;      // the grid's step
constexpr double THICK = 16.0;      // walls, floors and ceilings
constexpr double HEIGHT = 160.0;    // of a room's open space

// side x side rooms; about 12 brushes a room. The pillar and the ramp are
// detail, as mappers make furniture, unless `solid_furniture`: then they cut
// the rooms into many small cells.
mapgen::LevelModel generated_level(int side, bool solid_furniture = false);

} // namespace bench_level

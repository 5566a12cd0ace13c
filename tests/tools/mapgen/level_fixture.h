#pragma once
// Brush levels for the compiler's tests: a box room walled by six brushes,
// and what stands in it or opens from it.
#include "tools/mapgen/brush_fixture.h"
#include "tools/mapgen/level_model.h"

#include <string>

namespace mapgen_test {

constexpr double WALL = 16.0;

// Wears mapgen's own textures, which the world loader finds in the base.
inline mapgen::LevelModel empty_level()
{
    mapgen::LevelModel level;
    level.textures.push_back({"ostrel", "brick", 64, 64, "stone/brick"});
    level.textures.push_back({"ostrel", "noise", 64, 64, "stone/floor"});
    return level;
}

// Six brushes walling the open box lo..hi, overlapping at the edges.
inline void add_room(mapgen::LevelModel& level, const Vec3& lo, const Vec3& hi, int line = 10)
{
    const double w = WALL;
    level.brushes.push_back(box_brush({lo[0] - w, lo[1] - w, lo[2] - w}, {hi[0] + w, hi[1] + w, lo[2]}, line, mapgen::BrushRole::STRUCTURAL, 1));
    level.brushes.push_back(box_brush({lo[0] - w, lo[1] - w, hi[2]}, {hi[0] + w, hi[1] + w, hi[2] + w}, line + 10));
    level.brushes.push_back(box_brush({lo[0] - w, lo[1] - w, lo[2] - w}, {lo[0], hi[1] + w, hi[2] + w}, line + 20));
    level.brushes.push_back(box_brush({hi[0], lo[1] - w, lo[2] - w}, {hi[0] + w, hi[1] + w, hi[2] + w}, line + 30));
    level.brushes.push_back(box_brush({lo[0] - w, lo[1] - w, lo[2] - w}, {hi[0] + w, lo[1], hi[2] + w}, line + 40));
    level.brushes.push_back(box_brush({lo[0] - w, hi[1], lo[2] - w}, {hi[0] + w, hi[1] + w, hi[2] + w}, line + 50));
}

inline void add_start(mapgen::LevelModel& level, const Vec3& at, int line = 3)
{
    level.inside.push_back({at, "info_player_start at line " + std::to_string(line)});
}

// The box room 0..256 x 0..256 x 0..128 with a player start in it.
inline mapgen::LevelModel box_room()
{
    mapgen::LevelModel level = empty_level();
    add_room(level, {0, 0, 0}, {256, 256, 128});
    add_start(level, {128, 128, 64});
    return level;
}

} // namespace mapgen_test

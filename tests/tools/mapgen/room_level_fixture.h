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

enum RoomSide { FLOOR = 1, CEILING = 2, LOW_X = 4, HIGH_X = 8, LOW_Y = 16, HIGH_Y = 32, ALL_SIDES = 63 };

// Brushes walling the open box lo..hi (those of `sides`), overlapping at the edges.
inline void add_room(mapgen::LevelModel& level, const Vec3& lo, const Vec3& hi, int line = 10, int sides = ALL_SIDES)
{
    const double w = WALL;
    const auto add = [&](int side, const Vec3& a, const Vec3& b, int texture) {
        if ((sides & side) != 0) {
            level.brushes.push_back(box_brush(a, b, line, mapgen::BrushRole::STRUCTURAL, texture));
        }
        line += 10;
    };
    add(FLOOR, {lo[0] - w, lo[1] - w, lo[2] - w}, {hi[0] + w, hi[1] + w, lo[2]}, 1);
    add(CEILING, {lo[0] - w, lo[1] - w, hi[2]}, {hi[0] + w, hi[1] + w, hi[2] + w}, 0);
    add(LOW_X, {lo[0] - w, lo[1] - w, lo[2] - w}, {lo[0], hi[1] + w, hi[2] + w}, 0);
    add(HIGH_X, {hi[0], lo[1] - w, lo[2] - w}, {hi[0] + w, hi[1] + w, hi[2] + w}, 0);
    add(LOW_Y, {lo[0] - w, lo[1] - w, lo[2] - w}, {hi[0] + w, lo[1], hi[2] + w}, 0);
    add(HIGH_Y, {lo[0] - w, hi[1], lo[2] - w}, {hi[0] + w, hi[1] + w, hi[2] + w}, 0);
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

// Two rooms side by side, A (0..256, 0..256, 0..128) and B (272..512,
// 0..256, 0..256), parted by a wall with a window (y 96..160, z 32..96).
// In A a wedge ramp rising toward +x and a pillar; over B a roof sloping
// down toward A. A player start in each room.
inline mapgen::LevelModel features_level()
{
    mapgen::LevelModel level = empty_level();
    add_room(level, {0, 0, 0}, {256, 256, 128}, 10, ALL_SIDES & ~HIGH_X);
    add_room(level, {272, 0, 0}, {512, 256, 256}, 100, ALL_SIDES & ~LOW_X);
    // The wall between them, around the window.
    level.brushes.push_back(box_brush({256, -16, -16}, {272, 96, 272}, 200));
    level.brushes.push_back(box_brush({256, 160, -16}, {272, 272, 272}, 201));
    level.brushes.push_back(box_brush({256, 96, -16}, {272, 160, 32}, 202));
    level.brushes.push_back(box_brush({256, 96, 96}, {272, 160, 272}, 203));
    // The ramp: z <= (x - 64) / 2 over x 64..192, y 32..96.
    level.brushes.push_back(brush_of({{{0, 0, -1}, 0}, {{1, 0, 0}, 192}, {{0, 1, 0}, 96}, {{0, -1, 0}, -32}, {{-1, 0, 2}, -64}},
                                     210, mapgen::BrushRole::STRUCTURAL, 1));
    level.brushes.push_back(box_brush({160, 160, 0}, {192, 192, 128}, 220));
    // The roof: above z = 128 + (x - 272) / 2.
    level.brushes.push_back(brush_of({{{1, 0, -2}, 16}, {{0, 0, 1}, 272}, {{1, 0, 0}, 528}, {{-1, 0, 0}, -256},
                                      {{0, 1, 0}, 272}, {{0, -1, 0}, 16}},
                                     230));
    add_start(level, {32, 200, 64}, 3);
    add_start(level, {400, 128, 64}, 4);
    return level;
}

} // namespace mapgen_test

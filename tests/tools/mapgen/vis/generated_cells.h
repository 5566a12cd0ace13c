#pragma once
// The structural cells of a level levelgen writes (seed 1): open arenas,
// hills and rooms of any size for the visibility tests.
#include "tools/levelgen/level_generator.h"
#include "tools/mapgen/read/brush_map_reader.h"
#include "tools/mapgen/read/level_from_brush_map.h"
#include "tools/mapgen/vis/sight_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace mapgen_test {

inline mapgen::LevelBsp cells_of_level(const mapgen::LevelModel& level)
{
    mapgen::LevelBsp bsp;
    std::string error;
    EXPECT_TRUE(mapgen::structural_cells(level, bsp, error)) << error;
    return bsp;
}

inline mapgen::LevelBsp generated_cells(levelgen::Layout layout, int brushes)
{
    levelgen::LevelOptions options;
    options.layout = layout;
    options.brushes = brushes;
    options.seed = 1;
    mapgen::BrushMap map;
    mapgen::LevelModel level;
    std::string error;
    EXPECT_TRUE(mapgen::read_brush_map(levelgen::generate_level(options).text, map, error) &&
                mapgen::level_from_brush_map(map, level, error))
        << error;
    return cells_of_level(level);
}

} // namespace mapgen_test

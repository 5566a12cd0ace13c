#pragma once
// Bounds that keep the compile of any level within minutes and a few
// gigabytes, checked before the passes that would run past them.
#include "tools/mapgen/level_model.h"
#include "tools/mapgen/geometry/winding.h"

#include <cstddef>
#include <string>
#include <vector>

namespace mapgen {

// Drawn polygons a level may need. Faces are cut every POLYGON_SPAN_MAX
// texels, so a face across the whole coordinate range at a fine scale
// alone makes millions of polygons and gigabytes of lightmaps.
constexpr double POLYGONS_MOST = 1'000'000.0;

// At most how many drawn polygons the brushes' faces are cut into (each
// face whole, before the tree removes what no cell sees).
double polygons_at_most(const LevelModel& level, const std::vector<std::vector<Winding>>& windings);

// False with a message when the level passes a bound above.
bool within_compile_limits(const LevelModel& level, const std::vector<std::vector<Winding>>& windings,
                           std::string& error);

} // namespace mapgen

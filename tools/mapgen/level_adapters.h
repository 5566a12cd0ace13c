#pragma once
// Stand-ins for the volume and light passes until they read a level: the
// volume from each colliding brush's bounding box, and no lightmaps (every
// polygon drawn at full light).
#include "tools/mapgen/level_model.h"
#include "tools/mapgen/light_map.h"
#include "tools/mapgen/surface_map.h"

#include <string>

namespace mapgen {

// volume.txt of the level, checked by reading it back; false with a message.
bool level_volume_text(const LevelModel& level, const Box& world, std::string& text, std::string& error);

Lightmaps unlit_lightmaps(const LevelModel& level, const SurfaceMap& surfaces);

} // namespace mapgen

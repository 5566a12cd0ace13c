#pragma once
// A stand-in for the volume pass until it reads a level: the volume from
// each colliding brush's bounding box.
#include "tools/mapgen/level_model.h"

#include <string>

namespace mapgen {

// volume.txt of the level, checked by reading it back; false with a message.
bool level_volume_text(const LevelModel& level, const Box& world, std::string& text, std::string& error);

} // namespace mapgen

#pragma once
// See-through liquids. The engine draws a face see-through when its texture
// has alpha, blended and unlit, as one of the frame's see-through surfaces;
// so each texture that a see-through liquid brush wears (its "_wateralpha"
// below 1) is written again with that alpha, under a name of its own in the
// map's resource, and the brush's liquid faces wear that copy. The same
// texture on an opaque liquid, or on a wall, stays as it was.
#include "tools/mapgen/level_model.h"
#include "tools/mapgen/textures/level_textures.h"

#include <cstdint>
#include <vector>

namespace mapgen {

// The liquid faces of brushes of alpha below 255 given see-through copies of
// their textures; a texture whose file cannot be read stays opaque, with a
// warning. Runs after find_level_textures.
void see_through_liquids(LevelModel& level, const TextureSearch& search, TextureFinds& finds);

// A ".cmt" texture ("MIPT", or "MAPT" whose alpha is scaled) made "MAPT" of
// alpha `alpha` (0-255); false when the bytes hold no such texture.
bool texture_with_alpha(const std::vector<uint8_t>& cmt, int alpha, std::vector<uint8_t>& out);

} // namespace mapgen

#pragma once
// Texture names that mean more than a picture, made the engine's forms:
// - "+0NAME" .. "+9NAME": the frames of an animated texture, written as the
//   engine's animated texture (a frame list, ANIMATION_FRAME_SECONDS each,
//   looping), which every face naming one of its frames shows; "+aNAME" ..
//   "+jNAME" (another animation, switched by the game) are drawn still and
//   named once in a warning;
// - "{NAME": a cut-out: its holes (index 255 of a package's texture, alpha
//   0 of a picture) see-through, drawn as see-through textures are (blended,
//   unlit); a world brush wearing one becomes detail, so that what its holes
//   show is there to be seen;
// - the sky faces' texture ("sky..."): its left half the front layer of the
//   engine's sky dome, its right half the back one, each half a layer of the
//   same size ("sky2" and "sky1" of the map's resource); the dome draws each
//   layer at half strength, so when the front is painted over black (which
//   those games show the back through) both are written twice as bright;
// - a six-picture sky the world names ("sky" or "skyname" NAME, pictures
//   NAMErt, NAMEbk, NAMElf, NAMEft, NAMEup and NAMEdn): the engine's sky box.
#include "tools/mapgen/read/brush_map_reader.h"
#include "tools/mapgen/level_model.h"
#include "tools/mapgen/textures/level_textures.h"
#include "tools/mapgen/textures/texture_sources.h"

#include <string>
#include <vector>

namespace mapgen {

constexpr float ANIMATION_FRAME_SECONDS = 0.2f;
// A box side's texels: the engine's box spans 256 texels a side.
constexpr int SKY_BOX_SIDE = 256;

// The frame number of "+0NAME" .. "+9NAME" (the name's last part), else -1.
int animation_frame(const std::string& source);

// The names the sky's textures take in the map's resource, which no other
// texture of it is given.
std::vector<std::string> sky_texture_names();

// Makes the textures of `animated` (indices of level textures naming frames)
// the animated textures of their frames; the names given go into `taken`.
// Returns the indices of those found nowhere, to be drawn as the checker.
std::vector<size_t> find_animated_textures(LevelModel& level, const std::vector<size_t>& animated,
                                           const std::string& resource, const TextureSources& sources,
                                           std::vector<std::string>& taken, TextureFinds& finds);

// The level's sky from the named six-picture sky, else from the first sky
// texture found; mapgen's own sky when neither is found (with a warning).
void find_level_sky(LevelModel& level, const TextureSearch& search, const TextureSources& sources, TextureFinds& finds);

// What the map says of its textures beyond its faces' names: the world's
// "wad", the sky faces' textures (in the map's order, each once in any letter
// case) and a six-picture sky the world's "sky" or "skyname" names.
void read_texture_keys(const BrushMap& map, TextureSearch& search);

// Brushes that wear a cut-out marked so; those of the world made detail, with a note.
void cut_out_brushes(LevelModel& level, TextureFinds& finds);

} // namespace mapgen

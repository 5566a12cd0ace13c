#pragma once
// The textures a level's faces name, found and made the engine's: a name
// "RESOURCE/NAME" of a texture the base holds (textures/RESOURCE/NAME.cmt)
// is that texture; any other is a picture under the folder of pictures
// (NAME.png, .jpg, .jpeg, .tga or .bmp), or one found by its last part in
// a subfolder or a texture package (texture_sources.h), imported as
// teximport imports it (its quality, its warnings; resized to 16..256 texels
// a side as --resize does) into the base under the map's own resource. A
// name found nowhere is drawn as a visible checker, with one warning naming
// it. Names that mean more (animation frames, cut-outs, the sky) are made
// the engine's forms of them (texture_roles.h).
//
// The engine names a texture with at most 8 characters: a picture keeps
// the last part of its name, made lower case and cut to letters, digits,
// '_' and '-', when that fits and no other took it; else it gets the first
// five of those and three of a hash of the whole name, so that the same
// editor name gets the same short name in every map, and never two names
// one. A resized picture's faces are aligned by the picture's own size: its
// axes are scaled to count in the texels written. Offsets are kept within
// one repeat of the texture.
#include "tools/mapgen/level_model.h"
#include "tools/mapgen/common/map_files.h"
#include "tools/mapgen/textures/texture_packages.h"

#include <string>
#include <utility>
#include <vector>

namespace mapgen {

struct TextureSearch {
    TextureSearch() = default;
    TextureSearch(std::string base_folder, std::string pictures_folder, std::string map_resource)
        : base(std::move(base_folder)), pictures(std::move(pictures_folder)), resource(std::move(map_resource))
    {
    }
    std::string base;     // the base directory
    std::string pictures; // the folder of pictures
    std::string resource; // the map's own resource, 1 to 8 characters
    PackageSearch packages;                // the world's "wad" key and where its packages lie
    std::vector<std::string> sky_textures; // the sky faces' texture names, in the map's order
    std::string sky_box;                   // the six-picture sky the world names, or empty
};

struct TextureFinds {
    std::vector<MapFile> files;        // to write under the base
    std::vector<std::string> summary;  // "stone/wall_mossy_02 is level/wall_e4k"
    std::vector<std::string> warnings; // "warning: ..."
};

// The name the checker of missing textures is written under.
constexpr const char* MISSING_TEXTURE_NAME = "missing";
constexpr size_t TEXTURE_NAME_MOST = 8;

// Fills each level texture's resource, name and size from its source, and
// the level's sky from the sky faces' texture or the named six-picture sky.
void find_level_textures(LevelModel& level, const TextureSearch& search, TextureFinds& finds);

// The short names of the sources, in their order: as above, none of them
// `reserved` nor twice the same.
std::vector<std::string> short_texture_names(const std::vector<std::string>& sources,
                                             const std::vector<std::string>& reserved);

// The faces of `texture` count in texels of a texture resized by these factors.
void rescale_faces(LevelModel& level, int texture, double s_by, double t_by);

// A resource made of a map's name: the name itself when it is at most 8
// lower case letters, digits, '_' and '-'; else the first five of those
// ("level" when none is left) and three of a hash of the whole name.
std::string texture_resource_of(const std::string& map_name);

} // namespace mapgen

#pragma once
// The map generator: a room description (tools/mapgen/room_model.h) to the
// files of a map directory. The pipeline: description -> room model -> BSP
// map -> PVS by portal flow -> writers -> a check that reads the files back.
// The same description always gives the same bytes.
#include "tools/mapgen/common/map_files.h"
#include "tools/mapgen/textures/base_textures.h"

#include <cstddef>
#include <string>
#include <vector>

namespace mapgen {

// The longest map name: the folder under "maps/" that the server loads.
constexpr size_t MAP_NAME_MOST = 9;

// False with a message in `error` when the description is bad or the check fails.
// The description may name mapgen's own textures ("ostrel/brick", ...) and
// those of `base_textures` ("resource/name", as base_texture_names lists them).
bool generate_map(const std::string& description, const std::vector<std::string>& base_textures, MapFiles& out,
                  std::string& error);
// Naming mapgen's own textures only.
bool generate_map(const std::string& description, MapFiles& out, std::string& error);

struct SurfaceMap;
// The textures of mapgen's own (its walls' and skies') that the map names, as
// texgen writes them, within the base directory.
std::vector<MapFile> generated_textures(const SurfaceMap& surfaces);

// Writes every file into the directory, creating it; false with a message.
bool write_map_directory(const MapFiles& files, const std::string& directory, std::string& error);
// Writes the textures the map names under the base directory.
bool write_map_textures(const MapFiles& files, const std::string& base, std::string& error);
// Writes files named relative to the directory, creating folders.
bool write_files(const std::vector<MapFile>& files, const std::string& directory, std::string& error);

} // namespace mapgen

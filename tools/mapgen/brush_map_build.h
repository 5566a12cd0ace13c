#pragma once
// A brush map's whole road to a map directory: the text read, made a level,
// its textures found and imported, the level compiled, and entities.txt
// added for the map's scripts. Nothing is written here; the caller writes
// the files, or on a leak only the way out (write_leak_points) beside the .map.
#include "tools/mapgen/level_compiler.h"
#include "tools/mapgen/level_textures.h"

#include <string>
#include <vector>

namespace mapgen {

// False with a message when the map is bad, a texture cannot be made or
// the compiler refuses the level (on a leak the report holds the way).
// `notes` gets the warnings and the summary, in the order they arose.
bool build_brush_map(const std::string& text, const TextureSearch& search, MapFiles& out, CompileReport& report,
                     std::vector<std::string>& notes, std::string& error);

} // namespace mapgen

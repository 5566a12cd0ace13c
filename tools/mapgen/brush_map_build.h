#pragma once
// A brush map's whole road to a map directory: the text read, made a level,
// its textures found and imported, the level compiled, and entities.txt
// added for the map's scripts. Nothing is written here; the caller writes
// the files, or on a leak only the way out (write_leak_points) beside the .map.
#include "tools/mapgen/level_compiler.h"
#include "tools/mapgen/textures/level_textures.h"

#include <functional>
#include <string>
#include <vector>

namespace mapgen {

// False with a message when the map is bad, a texture cannot be made or
// the compiler refuses the level (on a leak the report holds the way).
// `note` hears each warning, step and figure of the summary as it comes,
// so that a long compile shows how far it is.
bool build_brush_map(const std::string& text, const TextureSearch& search, MapFiles& out, CompileReport& report,
                     const std::function<void(const std::string&)>& note, std::string& error);

} // namespace mapgen

#pragma once
// The textures a base directory already holds, as a map names them.
#include <string>
#include <vector>

namespace mapgen {

// "resource/name" of each texture file "textures/RESOURCE/NAME.cmt" of the
// base directory, sorted; none when it has no such folder.
std::vector<std::string> base_texture_names(const std::string& base);

} // namespace mapgen

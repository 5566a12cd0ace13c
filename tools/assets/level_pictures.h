#pragma once
// The pictures of the demo's brush map, as a level maker keeps them beside
// the .map: PNG files under "<folder>/textures/<collection>/<name>.png", the
// editor's texture names being "<collection>/<name>". Painted here, so that
// the demo holds no art of anyone else.
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct LevelPicture {
    std::string name; // "stone/flagstones": folder and file name less ".png"
    int side = 0;     // pixels, square
    std::vector<uint8_t> rgba;
};

std::vector<LevelPicture> demo_level_pictures();
// False, after printing why, when a file can't be written.
bool write_demo_level_pictures(const std::string& folder);

} // namespace tools

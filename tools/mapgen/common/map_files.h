#pragma once
// The files of a map directory as the generator and the compiler hand them
// on: each named within the map directory, or within the base for textures.
#include <cstdint>
#include <string>
#include <vector>

namespace mapgen {

struct MapFile {
    std::string name; // within the map directory, e.g. "rtrees.txt"
    std::vector<uint8_t> bytes;
};

struct MapFiles {
    std::vector<MapFile> files;
    std::vector<MapFile> textures; // the textures the map names, within the base directory
    std::vector<std::string> warnings; // "line N: warning: ...", the map written all the same
    const MapFile* find(const std::string& name) const;
};

} // namespace mapgen

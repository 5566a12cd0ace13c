#pragma once
// The texture packages a brush map names in the world's "wad" key: packages
// separated by ';', each relative to the .map's folder. A path that is not
// there (an absolute path of the maker's machine, "C:\Users\...\base.wad",
// or a relative one that leads nowhere here) is looked for by its file name,
// in any letter case, beside the .map and then in each folder given with
// --wad. A package named but not found, and a damaged one, is named once in
// a warning; the level compiles all the same, and the textures it would
// have given are found elsewhere or drawn as the checker. A package the key
// names more than once, by any path, is read once.
//
// A WAD3 texture carries its palette. WAD2 textures need the game's: the
// --palette file, else "palette.lmp" beside one of the WAD2 packages (in
// the key's order), else "gfx/palette.lmp" under the base; with none, one
// warning, and they are drawn in greys (grey_palette).
#include "tools/import/image_load.h"
#include "tools/mapgen/textures/palette_file.h"
#include "tools/mapgen/textures/wad_reader.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mapgen {

struct PackageSearch {
    std::string wad_key;              // the world's "wad", as the map gives it
    std::string map_folder;           // the folder of the .map
    std::vector<std::string> folders; // --wad DIR, in order
    std::string palette_file;         // --palette FILE, or empty
    std::string base;                 // the base directory, for gfx/palette.lmp
};

// The largest package read.
constexpr uint64_t PACKAGE_FILE_MAX_BYTES = uint64_t{256} << 20;

class TexturePackages {
public:
    // Reads every package the key names, the warnings going to `warnings`.
    void open(const PackageSearch& search, std::vector<std::string>& warnings);

    // The texture of that name (its last part after '/', in any letter case)
    // in the first package that holds one, as RGBA; a name beginning with
    // '{' is a cut-out, its index 255 a hole (alpha 0). `package` names the
    // package's file. False when no package holds it.
    bool find(const std::string& name, tools::RgbaImage& image, std::string& package) const;

    // The file of the first package that holds the name, or empty.
    std::string holder(const std::string& name) const;

    // The packages read, as the key named them, for messages.
    std::vector<std::string> names() const;

private:
    struct Package {
        std::string named; // as the key names it
        std::string path;  // where it was read
        WadPackage wad;
    };
    std::vector<Package> packages_;
    Palette wad2_palette_ = {};
    std::map<std::string, std::pair<size_t, size_t>> by_name_; // lower-case name: package, texture
};

// The name after its last '/' or '\\', and a name in lower case: texture and
// package names are matched without case.
std::string last_name_part(const std::string& name);
std::string lower_case(std::string name);

// The file `name` in `folder`, taken as it is or else in any letter case; empty when none.
std::string file_in_folder(const std::string& folder, const std::string& name);

// Where the package named by `entry` (a part of the "wad" key) lies, as the
// header says; empty when nowhere.
std::string find_package(const std::string& entry, const std::string& map_folder,
                         const std::vector<std::string>& folders);

} // namespace mapgen

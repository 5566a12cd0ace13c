#pragma once
// Where a brush map's texture is found when the base holds none of its
// name, in this order:
// - the picture at the name's path under the folder of pictures
//   ("stone/wall" is stone/wall.png);
// - a picture of the name's last part, in any letter case, in any subfolder
//   of it, so that packages exported to folders of pictures are found as the
//   editors name their textures: a '*' at the start spelled "star_" or "#",
//   a '+' spelled "plus_" ("*water1" is star_water1.png or #water1.png);
// - a texture of that last part in the packages the world's "wad" key names.
#include "tools/import/image_import.h"
#include "tools/mapgen/textures/texture_packages.h"

#include <map>
#include <string>
#include <vector>

namespace mapgen {

// A texture found, read only when it is made the engine's (load_source),
// so that a level of many large pictures holds one at a time.
struct TextureSource {
    std::string label;                      // the picture's path, or "PACKAGE: NAME", for messages
    std::string picture;                    // the picture's path; empty for a package's texture
    const TexturePackages* from = nullptr;  // the packages that hold it, by `name`
    std::string name;
    tools::RgbaImage image;                 // once read, in 8-bit RGBA
};

class TextureSources {
public:
    // Lists the pictures and opens the packages; what is missing or damaged
    // among the packages goes to `warnings`, once each.
    TextureSources(const std::string& pictures, const PackageSearch& packages, std::vector<std::string>& warnings);

    // False when the name is found nowhere.
    bool find(const std::string& source, TextureSource& out) const;

    // The warning for a name found nowhere.
    std::string nowhere(const std::string& source) const;

private:
    std::string pictures_;
    std::map<std::string, std::string> by_stem_; // lower-case file name without extension: the first such picture
    TexturePackages packages_;
};

// The names a texture's last part may have in a folder of exported pictures,
// lower case, the name itself first.
std::vector<std::string> exported_spellings(const std::string& source);

// A name whose last part begins with '{': a cut-out, its holes see-through.
bool cut_out_name(const std::string& source);

// Reads the found texture's image when it is not read yet; false with the
// reason, after the picture's path, when the picture cannot be read.
bool load_source(TextureSource& found, std::string& why);

// The source read and made a texture of the engine's as teximport makes one
// (a cut-out keeping its alpha), its import warnings added to `warnings`,
// and its image let go; false with a warning that `source` is drawn as a
// checker.
bool import_source(TextureSource& found, const std::string& source, tools::ImportedTexture& out,
                   std::vector<std::string>& warnings);

} // namespace mapgen

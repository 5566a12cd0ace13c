/*
 * Compiles a test's brush map text into the scratch copy of the demo base. The pictures are
 * written first, to the folder the texture search is given. mapgen then builds the map, and its
 * map directory and textures are written under kavrin.
 */
#include "brush_level.h"

#include "tools/mapgen/brush_map_build.h"
#include "tools/mapgen/mapgen.h"

namespace e2e {

levelgen::Picture plain_picture(const char* name, uint8_t r, uint8_t g, uint8_t b)
{
    // The pixel buffer starts empty and gains four bytes per pixel, alpha 255 opaque, for 256
    // pixels: 1024 bytes in all.
    levelgen::Picture p{name, 16, 16, {}};
    for (int i = 0; i < 16 * 16; ++i) {
        p.rgba.insert(p.rgba.end(), {r, g, b, 255});
    }
    return p;
}

bool compile_brush_level(const std::filesystem::path& folder, const std::string& name, const std::string& text,
                         const std::vector<levelgen::Picture>& pictures, std::vector<std::string>& warnings,
                         std::string& error)
{
    const std::filesystem::path picture_folder = folder / "pictures";
    if (!levelgen::write_pictures(pictures, picture_folder.string(), error)) {
        return false;
    }
    const std::filesystem::path base = folder / "kavrin";
    mapgen::TextureSearch search(base.string(), picture_folder.string(), name);
    mapgen::MapFiles files;
    mapgen::CompileReport report;
    // Only this compile's notes are kept, whatever the caller passed in.
    warnings.clear();
    const auto note = [&warnings](const std::string& line) {
        if (line.find("warning") != std::string::npos) {
            warnings.push_back(line);
        }
    };
    // The && chain stops at the first failure: a failed build writes nothing, and error holds that
    // step's reason.
    return mapgen::build_brush_map(text, search, files, report, note, error) &&
           mapgen::write_map_directory(files, (base / "maps" / name).string(), error) &&
           mapgen::write_map_textures(files, base.string(), error);
}

} // namespace e2e

/*
 * Takes brush map text through reading, making a level, finding textures, compiling and writing
 * entities, and passes each warning, step and summary line to `note` as it goes. `out` is reset
 * first and cleared again on a compile failure, so a failed build returns no files. Texture keys
 * read from the map are added to a copy of the search, leaving the caller's untouched.
 */
#include "tools/mapgen/brush_map_build.h"

#include "tools/mapgen/read/brush_map_reader.h"
#include "tools/mapgen/write/entities_writer.h"
#include "tools/mapgen/read/level_from_brush_map.h"
#include "tools/mapgen/textures/liquid_textures.h"
#include "tools/mapgen/textures/texture_roles.h"

namespace mapgen {

bool build_brush_map(const std::string& text, const TextureSearch& search, MapFiles& out, CompileReport& report,
                     const std::function<void(const std::string&)>& note, std::string& error)
{
    out = MapFiles{};
    BrushMap map;
    LevelModel level;
    // The level is only built when reading succeeded; either step leaves its message in `error`.
    if (!read_brush_map(text, map, error) || !level_from_brush_map(map, level, error)) {
        return false;
    }
    // Sends each line to `note`, prefixed by `before`.
    const auto notes = [&note](const std::vector<std::string>& lines, const std::string& before = "") {
        for (const std::string& line : lines) {
            note(before + line);
        }
    };
    notes(level.warnings);
    note("read " + std::to_string(level.brushes.size()) + " brushes, " + std::to_string(level.entities.size()) +
         " entities, " + std::to_string(level.lights.size()) + " lights, " + std::to_string(level.textures.size()) +
         " textures");
    TextureFinds finds;
    TextureSearch keyed = search;
    read_texture_keys(map, keyed);
    find_level_textures(level, keyed, finds);
    see_through_liquids(level, keyed, finds);
    notes(finds.warnings);
    notes(finds.summary, "texture ");
    note("compiling");
    const bool compiled = compile_level(level, out, report, error);
    // The summary is sent before the result is checked, so a failed compile still reports its
    // figures.
    notes(report.summary);
    if (!compiled) {
        out.files.clear();
        out.textures.clear();
        return false;
    }
    std::vector<std::string> cut;
    const std::string entities = write_entities(level, cut);
    notes(cut);
    // The entity text goes in as raw bytes after the compiler's files.
    out.files.push_back({ENTITIES_FILE, std::vector<uint8_t>(entities.begin(), entities.end())});
    out.textures.insert(out.textures.end(), finds.files.begin(), finds.files.end());
    return true;
}

} // namespace mapgen

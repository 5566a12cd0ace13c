#include "tools/mapgen/brush_map_build.h"

#include "tools/mapgen/brush_map_reader.h"
#include "tools/mapgen/entities_writer.h"
#include "tools/mapgen/level_from_brush_map.h"

namespace mapgen {

bool build_brush_map(const std::string& text, const TextureSearch& search, MapFiles& out, CompileReport& report,
                     std::vector<std::string>& notes, std::string& error)
{
    out = MapFiles{};
    BrushMap map;
    LevelModel level;
    if (!read_brush_map(text, map, error) || !level_from_brush_map(map, level, error)) {
        return false;
    }
    notes.insert(notes.end(), level.warnings.begin(), level.warnings.end());
    TextureFinds finds;
    find_level_textures(level, search, finds);
    notes.insert(notes.end(), finds.warnings.begin(), finds.warnings.end());
    for (const std::string& s : finds.summary) {
        notes.push_back("texture " + s);
    }
    const bool compiled = compile_level(level, out, report, error);
    notes.insert(notes.end(), report.summary.begin(), report.summary.end());
    if (!compiled) {
        out.files.clear();
        out.textures.clear();
        return false;
    }
    std::vector<std::string> cut;
    const std::string entities = write_entities(level, cut);
    notes.insert(notes.end(), cut.begin(), cut.end());
    out.files.push_back({ENTITIES_FILE, std::vector<uint8_t>(entities.begin(), entities.end())});
    out.textures.insert(out.textures.end(), finds.files.begin(), finds.files.end());
    return true;
}

} // namespace mapgen

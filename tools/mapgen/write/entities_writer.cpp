/*
 * Writes entities.txt: the header, the entity count, then for each entity its summary line and one
 * quoted line per key. Any key line longer than ENTITIES_LINE_MOST is cut, and a warning is added
 * that names the entity's source line and how many value characters were kept.
 */
#include "tools/mapgen/write/entities_writer.h"

#include "tools/mapgen/common/file_text.h"

namespace mapgen {

std::string write_entities(const LevelModel& level, std::vector<std::string>& warnings)
{
    std::string out = header(ENTITIES_MAGIC, level.map_id);
    out += std::to_string(level.entities.size()) + "\n";
    for (const LevelEntity& e : level.entities) {
        out += std::to_string(e.number) + " " + e.classname + " " + number(e.origin[0]) + " " + number(e.origin[1]) + " " +
               number(e.origin[2]) + " " + number(e.heading) + " " + std::to_string(e.keys.size()) + "\n";
        for (const auto& [key, value] : e.keys) {
            std::string line = "\"" + key + "\" \"" + value + "\"";
            // The length checked is that of the line without its line end.
            if (line.size() > ENTITIES_LINE_MOST) {
                // A cut line takes the key plus five quote and space characters plus `keep`, which
                // is ENTITIES_LINE_MOST - 1 characters. For example, a 10-character key keeps 1006
                // value characters, giving a 1021-character line, or 1022 with its line end. When
                // the key leaves no room, `keep` is 0 and the value is written empty.
                const size_t keep = ENTITIES_LINE_MOST > key.size() + 6 ? ENTITIES_LINE_MOST - key.size() - 6 : 0;
                line = "\"" + key + "\" \"" + value.substr(0, keep) + "\"";
                warnings.push_back("line " + std::to_string(e.line) + ": warning: entity " + std::to_string(e.number) +
                                   ": the value of \"" + key + "\" is cut to " + std::to_string(keep) +
                                   " characters, as long as the engine reads");
            }
            out += line + "\n";
        }
    }
    return out;
}

} // namespace mapgen

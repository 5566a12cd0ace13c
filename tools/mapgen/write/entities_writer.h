#pragma once
// "entities.txt": the level's entities for the map's scripts, a textual
// file of the engine's kind. After the header line, the count of entities,
// then for each a line
//     NUMBER CLASSNAME X Y Z HEADING KEYS
// (its number in the level editor's count, its class, its origin, the
// engine's heading in degrees and the count of key lines that follow) and
// KEYS lines "key" "value", every key of the entity in the editor's order.
// Neither a key nor a value holds a quote or a line end (the .map text has
// no way to write them), and no line is longer than the engine's readers
// take: a longer value is cut, with a warning.
#include "tools/mapgen/level_model.h"

#include <string>
#include <vector>

namespace mapgen {

constexpr const char* ENTITIES_MAGIC = "textualEntities,version001";
constexpr const char* ENTITIES_FILE = "entities.txt";
// The engine reads at most 1023 characters a line, the line end included.
constexpr size_t ENTITIES_LINE_MOST = 1022;

std::string write_entities(const LevelModel& level, std::vector<std::string>& warnings);

} // namespace mapgen

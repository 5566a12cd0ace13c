#pragma once
// A level, whatever it was drawn as, compiled into the files of a map
// directory: BSP, portals, the fill from outside, faces, visibility, light,
// hulls, the route graph and the writers.
#include "tools/mapgen/level_model.h"
#include "tools/mapgen/mapgen.h"

#include <string>
#include <vector>

namespace mapgen {

struct CompileReport {
    std::vector<Vec3> leak_path;      // on a leak: from the entity to the void, for NAME.pts
    std::vector<std::string> summary; // what was built, for the maker
};

// False with a message; on a leak the message says "leak" and names the
// entity, and the report holds the way out.
bool compile_level(const LevelModel& level, MapFiles& out, CompileReport& report, std::string& error);

} // namespace mapgen

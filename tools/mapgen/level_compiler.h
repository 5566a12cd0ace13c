#pragma once
// The level compiler: a LevelModel (from a room description or a brush map)
// to the files of a map directory. Its passes, in the order the data flows:
// brush windings -> BSP of the structural brushes -> portals -> fill from
// outside (leaks) -> drawn faces -> visibility -> volume -> light -> route
// graph -> writers -> a check that reads the files back.
#include "tools/mapgen/level_model.h"
#include "tools/mapgen/mapgen.h"

#include <string>
#include <vector>

namespace mapgen {

struct CompileReport {
    std::vector<Vec3> leak_path;      // on a leak: the place that leaks, then portal centres to the outside
    std::vector<std::string> summary; // "what: how many", a line a figure
};

// False with a message in `error`; on a leak the message begins with
// "leak: " and names the place, and report.leak_path holds the path.
bool compile_level(const LevelModel& level, MapFiles& out, CompileReport& report, std::string& error);

// The leak path as a NAME.pts file: a point a line, "x y z".
std::string write_leak_points(const std::vector<Vec3>& path);

} // namespace mapgen

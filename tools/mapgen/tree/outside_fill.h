#pragma once
// The fill from outside: every open leaf that some path through portals
// joins to the space beyond the world's box is outside the level and becomes
// solid. A place the level names as inside (an entity's origin) that the
// fill reaches is a leak: the level is not sealed.
#include "tools/mapgen/tree/build_tree.h"
#include "tools/mapgen/level_model.h"

#include <string>
#include <vector>

namespace mapgen {

// False on a leak, with a message naming the place ("leak: ...") and in
// `leak_path` the place followed by the centres of the portals from it to
// the outside. Also false when no open space is left inside.
bool fill_outside(BuildTree& tree, const LevelModel& level, std::vector<Vec3>& leak_path, std::string& error);

} // namespace mapgen

#pragma once
// The generator's check of its own output: reads the files back with a
// reader of its own and compares them with the structures they came from.
#include "tools/mapgen/tree/bsp_map.h"
#include "tools/mapgen/tree/level_bsp.h"
#include "tools/mapgen/vis/visible_sets.h"
#include "tools/mapgen/hulls/volume_map.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mapgen {

// False with the first difference in `error`.
bool check_map_files(const BspMap& map, const VisibleSets& pvs, uint32_t map_id, const std::string& rplanes,
                     const std::string& rtrees, const std::vector<uint8_t>& pvs_bin, std::string& error);
bool check_map_files(const LevelBsp& map, const VisibleSets& pvs, uint32_t map_id, const std::string& rplanes,
                     const std::string& rtrees, const std::vector<uint8_t>& pvs_bin, std::string& error);

// Reads volume.txt back and checks, at the centre of every leaf of every
// tree, that the tree gives the contents and triggers the widened boxes give.
bool check_volume_file(const RoomModel& model, const BspMap& map, const VolumeMap& volume, uint32_t map_id,
                       const std::string& text, std::string& error);

// Reads a level's volume.txt back and checks each tree of each model, at
// points spread over it and beside every plane of its brushes, against the
// brushes grown by the tree's hull.
bool check_volume_file(const LevelModel& level, const VolumeMap& volume, uint32_t map_id, const std::string& text,
                       std::string& error);
// The same against the brushes the trees were built from (see build_volume).
bool check_volume_file(const VolumeMap& volume, const VolumeBrushes& brushes, uint32_t map_id, const std::string& text,
                       std::string& error);

} // namespace mapgen

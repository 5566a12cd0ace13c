#pragma once
// Writers of the map files, from the generator's own structures:
// "rplanes.txt", "rtrees.txt", "volume.txt" and "pvs.bin". Each file names the map
// identifier in its header when it is not 0.
#include "tools/mapgen/tree/bsp_map.h"
#include "tools/mapgen/tree/level_bsp.h"
#include "tools/mapgen/vis/visible_sets.h"
#include "tools/mapgen/hulls/volume_map.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mapgen {

// The room map as a level's tree: the same planes, nodes and cells.
LevelBsp as_level_bsp(const BspMap& map);

std::string write_rplanes(const BspMap& map, uint32_t map_id);
std::string write_rtrees(const BspMap& map, uint32_t map_id);
std::string write_rplanes(const LevelBsp& bsp, uint32_t map_id);
std::string write_rtrees(const LevelBsp& bsp, uint32_t map_id);
std::string write_volume(const VolumeMap& volume, uint32_t map_id);
std::vector<uint8_t> write_pvs(const VisibleSets& pvs, int cells, uint32_t map_id);
// "lightmap.bin" without lightmaps, until the generator bakes them: a HEAD of
// nine words (version 1, map identifier, polygons, colours, data bytes, rows,
// lamps, an unused word, lamp references), POLD with a 0 (no lightmap) for
// every polygon, empty XLAT and RLMD. The server reads its lamp count.
std::vector<uint8_t> write_unlit_lightmap(uint32_t map_id, uint32_t polygons, uint32_t lamps);

// One cell's bits run-length packed: a control byte 0x80 | (n - 1) for n zero
// bytes, n - 1 for n literal bytes that follow (n up to 128).
std::vector<uint8_t> pack_pvs(std::span<const uint8_t> bits);

} // namespace mapgen

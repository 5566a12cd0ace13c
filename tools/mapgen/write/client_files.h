#pragma once
// The files only the client reads, written and read back: the last passes
// of both the room generator and the level compiler.
#include "tools/mapgen/common/map_files.h"
#include "tools/mapgen/faces/surface_map.h"
#include "tools/mapgen/light/light_map.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mapgen {

// Adds "textures.txt", "patches.txt", "info.txt", "geometry.txt",
// "lightmap.bin" and "lights.txt" to `out` and checks them; on a failed
// check clears out.files and answers false. `model_polygons`: the polygon
// count of the world, then of each mover; `cells` only names the source.
bool add_client_files(const SurfaceMap& surfaces, const Lightmaps& lightmaps, const std::vector<int>& model_polygons,
                      size_t cells, const std::vector<Light>& lights, uint32_t map_id, MapFiles& out,
                      std::string& error);

} // namespace mapgen

#pragma once
// The generator's check of the client's files: reads each back with a
// reader of its own and compares it with the structures it came from.
#include "tools/mapgen/common/map_files.h"
#include "tools/mapgen/faces/surface_map.h"
#include "tools/mapgen/light/light_map.h"

#include <cstdint>
#include <string>

namespace mapgen {

// The files are the generator's output so far; false with the first difference.
// `model_polygons`: the polygon count of the world, then of each mover.
bool check_client_files(const std::vector<Light>& lights, const std::vector<int>& model_polygons,
                        const SurfaceMap& surfaces, const Lightmaps& lightmaps, uint32_t map_id, const MapFiles& files,
                        std::string& error);

} // namespace mapgen

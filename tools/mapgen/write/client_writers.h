#pragma once
// Writers of the files only the client reads: "textures.txt",
// "patches.txt", "info.txt", "geometry.txt", "lightmap.bin" and
// "lights.txt", from the generator's own structures.
#include "tools/mapgen/light/light_map.h"
#include "tools/mapgen/faces/surface_map.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mapgen {

std::string write_textures(const SurfaceMap& surfaces, uint32_t map_id);
std::string write_patches(const SurfaceMap& surfaces, uint32_t map_id);
std::string write_info(const SurfaceMap& surfaces, uint32_t map_id);
// `model_polygons`: the polygon count of the world, then of each mover; `cells` only names the source.
std::string write_geometry(const std::vector<int>& model_polygons, size_t cells, const SurfaceMap& surfaces,
                           uint32_t map_id);
std::vector<uint8_t> write_lightmap(const Lightmaps& lightmaps, uint32_t map_id);
std::string write_lights(const std::vector<Light>& lights, uint32_t map_id);

} // namespace mapgen

#pragma once
// The lightmaps of a generated map. Every polygon but the sky's has one: a
// sample every 16 texture units over the polygon's texture range, lit by the
// map's lights through shadow rays that the walls or brushes stop. Lights without a
// lamp go into the base lightmap as colours; each lamp's lights go into a
// layer of their own, an intensity a sample that the lamp's ramp colours.
#include "tools/mapgen/level_model.h"
#include "tools/mapgen/faces/surface_map.h"

#include <array>
#include <cstdint>
#include <vector>

namespace mapgen {

constexpr int LIGHT_TEXEL = 16;       // texture units between samples
constexpr int LIGHTMAP_SIDE_MAX = 32; // samples a lightmap may hold on each axis
constexpr int LIGHT_AMBIENT = 10;     // light level of a sample no light reaches (64: as painted)
constexpr double LIGHT_LEVEL = 64.0;  // level a full light gives at its centre

struct LampLayer {
    int lamp = 0; // 1..
    std::vector<uint8_t> samples;
};

struct PolygonLightmap {
    bool lit = false;
    int32_t s0 = 0;
    int32_t s1 = 0;
    int32_t t0 = 0;
    int32_t t1 = 0;
    int width = 0;
    int height = 0;
    int first_colour = 0;
    std::vector<uint8_t> samples; // width x height indices from first_colour
    std::vector<LampLayer> layers;
};

struct Lightmaps {
    std::vector<std::array<uint8_t, 3>> colours; // file bytes: twice the light level
    std::vector<PolygonLightmap> polygons;
    int lamp_count = 0; // the largest lamp number used
};

// The texel range of the polygon's samples, on the 16-texel grid.
PolygonLightmap lightmap_frame(const SurfacePolygon& p);
// The point of the face at texel (s, t).
Point lightmap_point(const SurfaceFace& face, double s, double t);

Lightmaps bake_lightmaps(const RoomModel& model, const BspMap& map, const SurfaceMap& surfaces);

// Seconds each pass of a level's light took, for the benchmarks.
struct LightPassTimes {
    double prepare = 0.0; // samples, phong normals, light copies (the ray trees come before)
    double direct = 0.0;  // point, spot and surface lights
    double sky = 0.0;     // suns and the sky's dome
    double dirt = 0.0;
    double bounce = 0.0;
    double finish = 0.0;  // minimum light, gamma, the colour tables
    // The processor seconds of each, all threads.
    double prepare_cpu = 0.0;
    double direct_cpu = 0.0;
    double sky_cpu = 0.0;
    double dirt_cpu = 0.0;
    double bounce_cpu = 0.0;
    double finish_cpu = 0.0;
};

struct LightOptions {
    size_t threads = 0;             // 0: one a core
    LightPassTimes* times = nullptr;
};

// The level's lightmaps: shadows from every brush that stops light (see
// stops_light), a sample that falls inside such a brush taken from the open
// space toward its polygon's middle; then what level.lighting asks for.
// The same level gives the same lightmaps on any number of threads.
Lightmaps bake_lightmaps(const LevelModel& level, const SurfaceMap& surfaces, const LightOptions& options = {});

} // namespace mapgen

// Milliseconds the hull trees (build_volume) and the lightmaps
// (bake_lightmaps) take over a level of about 3,500 brushes: a grid of rooms
// joined by doorways, each with a ramp, a column of twelve sides, stairs of
// separate steps, detail crates and a light; and the writing and self-check
// of volume.txt.
// Prints "name value unit" lines, the core count first.
#include "tools/mapgen/tree/brush_bsp.h"
#include "tools/mapgen/geometry/brush_geometry.h"
#include "tools/mapgen/faces/level_faces.h"
#include "tools/mapgen/light/light_map.h"
#include "tools/mapgen/write/map_check.h"
#include "tools/mapgen/write/map_writers.h"
#include "tools/mapgen/tree/outside_fill.h"
#include "tools/mapgen/tree/level_bsp.h"
#include "tools/mapgen/tree/tree_portals.h"
#include "tools/mapgen/hulls/volume_map.h"
#include "tools/mapgen/room_level_fixture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using mapgen::BrushRole;
using mapgen::Vec3;
using mapgen_test::box_brush;
using mapgen_test::brush_of;

int ROWS = 15;
int COLUMNS = 15;
constexpr double SIDE = 256.0;
constexpr double HEIGHT = 160.0;
constexpr double W = mapgen_test::WALL;

void add_room(mapgen::LevelModel& level, int row, int column)
{
    const Vec3 lo{column * (SIDE + W), row * (SIDE + W), 0};
    const Vec3 hi{lo[0] + SIDE, lo[1] + SIDE, HEIGHT};
    int sides = mapgen_test::ALL_SIDES & ~mapgen_test::LOW_X;
    if (column + 1 < COLUMNS) {
        sides &= ~mapgen_test::HIGH_X;
    }
    mapgen_test::add_room(level, lo, hi, 10, sides);
    // The wall on low x, with a doorway (y 96..160, z 0..96) unless the room is first in its row.
    const double x0 = lo[0] - W;
    if (column == 0) {
        level.brushes.push_back(box_brush({x0, lo[1] - W, -W}, {lo[0], hi[1] + W, hi[2] + W}));
    } else {
        level.brushes.push_back(box_brush({x0, lo[1] - W, -W}, {lo[0], lo[1] + 96, hi[2] + W}));
        level.brushes.push_back(box_brush({x0, lo[1] + 160, -W}, {lo[0], hi[1] + W, hi[2] + W}));
        level.brushes.push_back(box_brush({x0, lo[1] + 96, 96}, {lo[0], lo[1] + 160, hi[2] + W}));
    }
    // A ramp rising toward +x over x 32..160, y 16..80, 48 high.
    const Vec3 r0{lo[0] + 32, lo[1] + 16, 0};
    level.brushes.push_back(brush_of({{{0, 0, -1}, 0},
                                      {{1, 0, 0}, r0[0] + 128},
                                      {{0, 1, 0}, r0[1] + 64},
                                      {{0, -1, 0}, -r0[1]},
                                      {{-48, 0, 128}, -48 * r0[0]}},
                                     1, BrushRole::STRUCTURAL, 1));
    // A column of twelve sides, radius 20, floor to ceiling.
    std::vector<std::pair<Vec3, double>> column_planes = {{{0, 0, 1}, HEIGHT}, {{0, 0, -1}, 0}};
    const Vec3 c{lo[0] + 200, lo[1] + 200, 0};
    for (int i = 0; i < 12; ++i) {
        const double a = 2.0 * 3.14159265358979 * (i + 0.5) / 12;
        const Vec3 n{std::cos(a), std::sin(a), 0};
        column_planes.push_back({n, n[0] * c[0] + n[1] * c[1] + 20});
    }
    level.brushes.push_back(brush_of(column_planes));
    // Four steps along y, 8 high, 24 deep.
    for (int s = 0; s < 4; ++s) {
        level.brushes.push_back(
            box_brush({lo[0] + 32, lo[1] + 120 + 24 * s, 0}, {lo[0] + 96, lo[1] + 144 + 24 * s, 8.0 * (s + 1)}));
    }
    // Three detail crates.
    for (int k = 0; k < 3; ++k) {
        level.brushes.push_back(box_brush({lo[0] + 120 + 36 * k, lo[1] + 220, 0},
                                          {lo[0] + 152 + 36 * k, lo[1] + 252, 32}, 1, BrushRole::DETAIL));
    }
    mapgen::Light light;
    light.position = {lo[0] + 128, lo[1] + 128, 120};
    light.range = 3.0;
    level.lights.push_back(light);
    mapgen_test::add_start(level, {lo[0] + 128, lo[1] + 128, 64});
}

// The most nodes on a way from a root to a leaf, over every tree.
int deepest(const mapgen::VolumeMap& volume)
{
    std::vector<int> depth(volume.nodes.size(), 0);
    int most = 0;
    // Children come after their parents in the node array.
    for (size_t i = 0; i < volume.nodes.size(); ++i) {
        depth[i] = std::max(depth[i], 1);
        most = std::max(most, depth[i]);
        for (const uint32_t child : {volume.nodes[i].front, volume.nodes[i].back}) {
            if ((child & mapgen::CHILD_CELL) == 0) {
                depth[child] = depth[i] + 1;
            }
        }
    }
    return most;
}

double ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    // A smaller grid for a quick look: ROWS COLUMNS.
    if (argc == 3) {
        ROWS = std::atoi(argv[1]);
        COLUMNS = std::atoi(argv[2]);
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    mapgen::LevelModel level = mapgen_test::empty_level();
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < COLUMNS; ++column) {
            add_room(level, row, column);
        }
    }
    std::printf("cores %u count\n", std::thread::hardware_concurrency());
    std::printf("level_brushes %zu count\n", level.brushes.size());

    auto start = std::chrono::steady_clock::now();
    const mapgen::VolumeMap volume = mapgen::build_volume(level);
    std::printf("hull_trees %.0f ms\n", ms_since(start));
    std::printf("hull_tree_nodes %zu count\n", volume.nodes.size());
    std::printf("hull_tree_depth %d count\n", deepest(volume));
    start = std::chrono::steady_clock::now();
    const std::string text = mapgen::write_volume(volume, 0);
    std::string error;
    if (!mapgen::check_volume_file(level, volume, 0, text, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("hull_trees_written_and_checked %.0f ms\n", ms_since(start));

    std::vector<std::vector<mapgen::Winding>> windings(level.brushes.size());
    for (size_t b = 0; b < level.brushes.size(); ++b) {
        if (!mapgen::brush_windings(level.brushes[b], windings[b], error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    mapgen::BuildTree tree = mapgen::build_brush_tree(level, windings);
    mapgen::make_tree_portals(tree);
    std::vector<Vec3> leak;
    if (!mapgen::fill_outside(tree, level, leak, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    mapgen::LevelBsp bsp = mapgen::flatten_tree(tree);
    std::vector<int> model_polygons;
    const mapgen::SurfaceMap surfaces = mapgen::build_level_surfaces(level, windings, bsp, model_polygons);
    start = std::chrono::steady_clock::now();
    const mapgen::Lightmaps lightmaps = mapgen::bake_lightmaps(level, surfaces);
    std::printf("lightmaps %.0f ms\n", ms_since(start));
    size_t samples = 0;
    for (const mapgen::PolygonLightmap& lm : lightmaps.polygons) {
        samples += lm.samples.size();
    }
    std::printf("light_samples %zu count\n", samples);

    return 0;
}

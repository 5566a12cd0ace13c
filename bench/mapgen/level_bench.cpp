// bench_level [side]: compiles a generated level of side x side rooms (17:
// about 3,500 brushes) pass by pass and prints "name value unit" lines: the
// brushes, the seconds of each pass and of the whole compile, the cores.
// Then the visibility of a level of 12 x 12 rooms whose furniture cuts them
// into small cells, with the step limit and with ten times the limit: how
// much the limit costs in cells seen and saves in time (the exact flow takes
// minutes there). Progress goes to standard error.
#include "bench/mapgen/generated_level.h"
#include "tools/mapgen/tree/brush_bsp.h"
#include "tools/mapgen/geometry/brush_geometry.h"
#include "tools/mapgen/level_compiler.h"
#include "tools/mapgen/faces/level_faces.h"
#include "tools/mapgen/light/light_map.h"
#include "tools/mapgen/tree/outside_fill.h"
#include "tools/mapgen/vis/portal_vis.h"
#include "tools/mapgen/tree/tree_portals.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A scoped timer. Construction logs the name to standard error and starts the clock; destruction
// prints "level_<name> <seconds> s" and flushes. Locals declared after it in a block are destroyed
// first, so their teardown is timed as well.
class Stage {
public:
    explicit Stage(const char* name) : name_(name), start_(Clock::now()) { std::fprintf(stderr, "bench_level: %s...\n", name); }
    ~Stage()
    {
        const double s = std::chrono::duration<double>(Clock::now() - start_).count();
        std::printf("level_%s %.3f s\n", name_, s);
        std::fflush(stdout);
    }

private:
    // The pointer is kept as given, so it must outlive the Stage; every caller passes a literal.
    const char* name_;
    Clock::time_point start_;
};

// The average number of cells an open cell sees.
double visible_cells(const mapgen::LevelBsp& bsp, const mapgen::VisibleSets& pvs)
{
    size_t seen = 0;
    size_t open = 0;
    for (size_t c = 0; c < pvs.size(); ++c) {
        // pvs and bsp.cells share cell indices, so pvs must be no longer than bsp.cells.
        if (bsp.cells[c].solid) {
            continue;
        }
        ++open;
        // This counts every marked cell, including c itself when its own bit is set.
        for (size_t d = 0; d < bsp.cells.size(); ++d) {
            seen += mapgen::cell_in(pvs[c], static_cast<int>(d)) ? 1 : 0;
        }
    }
    // Two open cells that see 5 and 7 cells give 6.0. With no open cells the result is 0.0 rather
    // than a division by zero.
    return open != 0 ? static_cast<double>(seen) / static_cast<double>(open) : 0.0;
}

// Runs the same steps as main's bsp and portals_fill passes: windings, tree, portals, outside
// fill, flatten. Portals come before fill_outside.
mapgen::LevelBsp level_tree(const mapgen::LevelModel& level)
{
    std::vector<std::vector<mapgen::Winding>> windings(level.brushes.size());
    std::string error;
    for (size_t b = 0; b < level.brushes.size(); ++b) {
        mapgen::brush_windings(level.brushes[b], windings[b], error);
    }
    mapgen::BuildTree tree = mapgen::build_brush_tree(level, windings);
    mapgen::make_tree_portals(tree);
    std::vector<mapgen::Vec3> leak;
    mapgen::fill_outside(tree, level, leak, error);
    return mapgen::flatten_tree(tree);
}

void dense_visibility()
{
    const mapgen::LevelBsp bsp = level_tree(bench_level::generated_level(12, true));
    std::printf("dense_cells %zu cells\n", bsp.cells.size());
    // Both runs share one tree. The tenfold run passes ten times FLOW_STEPS_MAX as the step limit,
    // and each run is timed by its own Stage.
    for (const bool wide : {false, true}) {
        const Stage stage(wide ? "dense_visibility_tenfold" : "dense_visibility");
        size_t coarse = 0;
        const mapgen::VisibleSets pvs =
            mapgen::compute_pvs(bsp, &coarse, wide ? 10 * mapgen::FLOW_STEPS_MAX : mapgen::FLOW_STEPS_MAX);
        const char* const name = wide ? "dense_tenfold" : "dense";
        std::printf("%s_coarse_portals %zu portals\n%s_visible_cells %.1f cells\n", name, coarse, name,
                    visible_cells(bsp, pvs));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // atoi returns 0 for a non-number, which the range check turns into the usage exit with code
    // 2.
    const int side = argc > 1 ? std::atoi(argv[1]) : 17;
    if (side < 1 || side > 64) {
        std::fprintf(stderr, "usage: bench_level [side 1..64]\n");
        return 2;
    }
    // Here the furniture is detail, which is the default.
    const mapgen::LevelModel level = bench_level::generated_level(side);
    std::printf("level_brushes %zu brushes\n", level.brushes.size());
    std::printf("level_cores %u cores\n", std::thread::hardware_concurrency());
    std::string error;
    // The windings outlive the bsp block because the faces pass reads them again.
    std::vector<std::vector<mapgen::Winding>> windings(level.brushes.size());
    mapgen::BuildTree tree;
    mapgen::LevelBsp bsp;
    mapgen::SurfaceMap surfaces;
    {
        const Stage stage("bsp");
        for (size_t b = 0; b < level.brushes.size(); ++b) {
            if (!mapgen::brush_windings(level.brushes[b], windings[b], error)) {
                std::fprintf(stderr, "bench_level: %s\n", error.c_str());
                return 1;
            }
        }
        tree = mapgen::build_brush_tree(level, windings);
    }
    {
        const Stage stage("portals_fill");
        mapgen::make_tree_portals(tree);
        std::vector<mapgen::Vec3> leak;
        if (!mapgen::fill_outside(tree, level, leak, error)) {
            std::fprintf(stderr, "bench_level: %s\n", error.c_str());
            return 1;
        }
        bsp = mapgen::flatten_tree(tree);
    }
    {
        const Stage stage("faces");
        std::vector<int> models;
        // Only the surfaces are kept; the model indices are dropped.
        surfaces = mapgen::build_level_surfaces(level, windings, bsp, models);
    }
    std::printf("level_cells %zu cells\nlevel_portals %zu portals\nlevel_polygons %zu polygons\n", bsp.cells.size(),
                bsp.portals.size(), surfaces.polygons.size());
    {
        const Stage stage("visibility");
        size_t coarse = 0;
        const mapgen::VisibleSets pvs = mapgen::compute_pvs(bsp, &coarse);
        std::printf("level_coarse_portals %zu portals\nlevel_visible_cells %.1f cells\n", coarse, visible_cells(bsp, pvs));
    }
    {
        const Stage stage("light");
        const mapgen::Lightmaps lightmaps = mapgen::bake_lightmaps(level, surfaces);
        std::printf("level_lightmap_colours %zu colours\n", lightmaps.colours.size());
    }
    {
        // Compiles the whole level again from the model, on its own, so this time covers the full
        // compile rather than the sum of the passes above.
        const Stage stage("compile");
        mapgen::MapFiles files;
        mapgen::CompileReport report;
        if (!mapgen::compile_level(level, files, report, error)) {
            std::fprintf(stderr, "bench_level: %s\n", error.c_str());
            return 1;
        }
    }
    // Runs last, so its lines follow every line about the main level.
    dense_visibility();
    return 0;
}

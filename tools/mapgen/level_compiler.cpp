#include "tools/mapgen/level_compiler.h"

#include "tools/mapgen/tree/brush_bsp.h"
#include "tools/mapgen/geometry/brush_geometry.h"
#include "tools/mapgen/write/client_files.h"
#include "tools/mapgen/vis/cluster_sets.h"
#include "tools/mapgen/vis/cluster_vis.h"
#include "tools/mapgen/faces/compile_limits.h"
#include "tools/mapgen/common/file_text.h"
#include "tools/mapgen/write/graph_writer.h"
#include "tools/mapgen/faces/level_faces.h"
#include "tools/mapgen/light/light_map.h"
#include "tools/mapgen/write/map_check.h"
#include "tools/mapgen/write/map_writers.h"
#include "tools/mapgen/tree/outside_fill.h"
#include "tools/mapgen/common/pass_progress.h"
#include "tools/mapgen/vis/portal_vis.h"
#include "tools/mapgen/tree/tree_portals.h"
#include "tools/mapgen/common/worker_pool.h"

#include <malloc.h>
#include <optional>

namespace mapgen {

namespace {

// The graph the level gives, or one over its open cells and the portals between them.
std::string level_graph(const LevelModel& level, const LevelBsp& bsp)
{
    if (!level.route.empty()) {
        return write_route_graph(level.route, level.map_id);
    }
    std::vector<int> area_of(bsp.cells.size(), -1);
    std::vector<Box> areas;
    for (size_t c = 0; c < bsp.cells.size(); ++c) {
        if (!bsp.cells[c].solid) {
            area_of[c] = static_cast<int>(areas.size());
            areas.push_back(bsp.cells[c].box);
        }
    }
    std::vector<GraphDoor> doors;
    for (const LevelPortal& p : bsp.portals) {
        doors.push_back({winding_bounds(p.winding), area_of[static_cast<size_t>(p.cells[0])],
                         area_of[static_cast<size_t>(p.cells[1])]});
    }
    return write_area_graph(areas, doors, level.map_id);
}

// The passes' workers allocate and free much: keeps what is freed for the
// next allocation instead of handing it back to the system, and grows the
// heaps in large steps, so that the workers do not wait on one another to
// map and fault in their memory page by page (which left them one core busy
// between them).
void keep_freed_memory()
{
    static const bool once = [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_TOP_PAD, 64 << 20);
        return true;
    }();
    (void)once;
}

// The heaps keep what the workers free (above); between passes, what a
// finished pass freed goes back to the system, so that the next pass's peak
// does not stand on the last one's.
void give_back_freed_memory() { (void)malloc_trim(0); }

void count(CompileReport& report, const char* what, size_t n)
{
    report.summary.push_back(std::string(what) + ": " + std::to_string(n));
}

// "the tree is N nodes deep, more than the 1024 the engine takes: ...",
// naming the brush of most faces: a brush makes a node of each of its faces
// on the way to its inside.
std::string too_deep(int depth, const LevelModel& level)
{
    size_t most = 0;
    for (size_t b = 1; b < level.brushes.size(); ++b) {
        most = level.brushes[b].faces.size() > level.brushes[most].faces.size() ? b : most;
    }
    return "the tree is " + std::to_string(depth) + " nodes deep, more than the " + std::to_string(LEVEL_TREE_DEPTH_MAX) +
           " the engine takes: a brush makes a node of each of its faces; line " +
           std::to_string(level.brushes[most].line) + ": a brush of " + std::to_string(level.brushes[most].faces.size()) +
           " faces: make it of fewer faces, or of several brushes";
}

// False with too_deep's message when the tree is deeper than the engine
// takes: exact once the outside is filled, when no more of it merges.
bool within_tree_depth(const BuildTree& tree, const LevelModel& level, std::string& error)
{
    const int depth = tree.depth();
    if (depth <= LEVEL_TREE_DEPTH_MAX) {
        return true;
    }
    error = too_deep(depth, level);
    return false;
}

// Said as soon as the structural tree is built: the portals of a tree so
// deep take long, and unless the outside fill takes the deep part in, the
// level is refused after them.
void note_deep_tree(const BuildTree& tree)
{
    const int depth = tree.depth();
    if (depth > LEVEL_TREE_DEPTH_MAX) {
        progress_note("tree: " + std::to_string(depth) +
                      " nodes deep, more than the engine takes: its portals take a while, and the level is refused "
                      "after them unless the outside takes in its deepest part");
    }
}

} // namespace

std::string write_leak_points(const std::vector<Vec3>& path)
{
    std::string out;
    for (const Vec3& p : path) {
        out += number(p[0]) + " " + number(p[1]) + " " + number(p[2]) + "\n";
    }
    return out;
}

bool compile_level(const LevelModel& level, MapFiles& out, CompileReport& report, std::string& error)
{
    keep_freed_memory();
    out.files.clear();
    out.textures.clear();
    out.warnings = level.warnings;
    report = CompileReport{};
    if (level.brushes.empty()) {
        error = "the level has no brush";
        return false;
    }
    std::optional<PassProgress> pass;
    // Names the pass that starts, ending the one before.
    const auto step = [&pass](const char* name, size_t total = 0) {
        pass.reset();
        pass.emplace(name, total);
    };
    step("brush windings");
    std::vector<std::vector<Winding>> windings(level.brushes.size());
    {
        // Brush by brush on the workers; the first brush that fails, in order, is told.
        WorkerPool pool;
        const size_t bad = pool.find_first(level.brushes.size(), [&](size_t b) {
            std::string ignored;
            return !brush_windings(level.brushes[b], windings[b], ignored);
        });
        if (bad < level.brushes.size() && !brush_windings(level.brushes[bad], windings[bad], error)) {
            return false;
        }
    }
    if (!within_compile_limits(level, windings, error)) {
        return false;
    }
    step("tree");
    BuildTree tree = build_brush_tree(level, windings);
    pass.reset();
    note_deep_tree(tree);
    step("portals");
    make_tree_portals(tree);
    step("outside fill");
    if (!fill_outside(tree, level, report.leak_path, error)) {
        return false;
    }
    if (!within_tree_depth(tree, level, error)) {
        return false;
    }
    // Visibility runs between the structural leaves; detail only splits them after.
    const LevelBsp clusters = flatten_tree(tree);
    pass.reset();
    ClusterSetsReport vis_report;
    VisibleSets cluster_pvs = cluster_sets(clusters, CellMerge::WHEN_SLOW, &vis_report);
    const size_t coarse = vis_report.coarse;
    give_back_freed_memory();
    step("detail split");
    split_detail_leaves(tree, level, windings);
    if (!within_tree_depth(tree, level, error)) {
        return false;
    }
    step("portals after the detail split");
    make_tree_portals(tree);
    LevelBsp bsp = flatten_tree(tree);
    step("visible cells from the clusters");
    VisibleSets pvs = cells_from_clusters(tree, clusters, cluster_pvs, bsp);
    cluster_pvs = VisibleSets{};
    step("faces");
    std::vector<int> model_polygons;
    const SurfaceMap surfaces = build_level_surfaces(level, windings, bsp, model_polygons);

    step("map files and their check");
    const uint32_t id = level.map_id;
    const std::string rplanes = write_rplanes(bsp, id);
    const std::string rtrees = write_rtrees(bsp, id);
    const std::vector<uint8_t> pvs_bin = write_pvs(pvs, static_cast<int>(bsp.cells.size()), id);
    if (!check_map_files(bsp, pvs, id, rplanes, rtrees, pvs_bin, error)) {
        error = "self-check failed: " + error;
        return false;
    }
    // The cells' sets, a bit for every cell, take hundreds of megabytes at
    // 40,000 brushes; pvs.bin holds them now, packed. One block, it goes
    // back to the system as it is freed.
    pvs = VisibleSets{};
    step("collision hulls");
    // The brushes the trees grow from are kept for the check.
    VolumeBrushes brushes;
    const VolumeMap hulls = build_volume(level, &brushes);
    if (hulls.too_large) {
        error = "the collision hulls need more than " + std::to_string(VOLUME_NODES_MOST) + " nodes or a way " +
                std::to_string(VOLUME_DEPTH_MAX) + " deep: too many brushes, or slanted brushes that cross one another";
        return false;
    }
    const std::string volume = write_volume(hulls, id);
    const bool checked = check_volume_file(hulls, brushes, id, volume, error);
    free_volume_brushes(brushes);
    if (!checked) {
        error = "self-check failed: volume.txt: " + error;
        return false;
    }
    out.files.push_back({"rplanes.txt", bytes_of(rplanes)});
    out.files.push_back({"rtrees.txt", bytes_of(rtrees)});
    out.files.push_back({"pvs.bin", pvs_bin});
    out.files.push_back({"volume.txt", bytes_of(volume)});
    out.files.push_back({"graph.txt", bytes_of(level_graph(level, bsp))});

    step("light");
    const Lightmaps lightmaps = bake_lightmaps(level, surfaces);
    step("client files");
    if (!add_client_files(surfaces, lightmaps, model_polygons, bsp.cells.size(), level.lights, id, out, error)) {
        return false;
    }
    out.textures = generated_textures(surfaces);
    pass.reset();

    size_t open = 0;
    for (const LevelCell& c : bsp.cells) {
        open += c.solid ? 0 : 1;
    }
    count(report, "brushes", level.brushes.size());
    count(report, "planes", static_cast<size_t>(bsp.planes.size()));
    count(report, "nodes", bsp.nodes.size());
    count(report, "clusters", clusters.cells.size());
    count(report, "cells", bsp.cells.size());
    count(report, "open cells", open);
    count(report, "portals", bsp.portals.size());
    count(report, "polygons", surfaces.polygons.size());
    count(report, "pvs.bin bytes", pvs_bin.size());
    count(report, "portals seen coarsely", coarse);
    if (vis_report.merged) {
        count(report, "merged cells for visibility", vis_report.merged_cells);
    }
    return true;
}

} // namespace mapgen

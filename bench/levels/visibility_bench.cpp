// bench_visibility [--lines N|none] [--threads N] [--merge auto|always|never] [--slack S] MAP.map ... | [--lines N] --generate BRUSHES SEED [arena|hills|rooms]:
// each level's structural cells (clusters) and their visible sets, timed
// (wall and processor seconds), then checked by straight lines traced
// through the tree between cells the sets call hidden from each other:
// the share of cells each cell's set holds beside the share the lines
// found, the lines traced, and those that got through where the sets hide
// (a fault when not 0), and those that got through only by a crack the
// portals leave closed (told apart: no portal joins two cells they pass). Prints "name value unit" lines, names prefixed
// with the level's. --merge: the leaves merged into convex cells for the
// flow only when it would take minutes (auto), always, or never; --slack:
// the merge's slack with always (0: convex); the merge's cells and portals
// are printed when it ran.
#include "tools/levelgen/level_generator.h"
#include "tools/mapgen/read/brush_map_reader.h"
#include "tools/mapgen/read/level_from_brush_map.h"
#include "tools/mapgen/common/pass_progress.h"
#include "tools/mapgen/vis/cluster_sets.h"
#include "tools/mapgen/vis/portal_vis.h"
#include "tools/mapgen/vis/sight_lines.h"
#include "tools/mapgen/common/worker_pool.h"

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Lines traced over a level in all, spread over its pairs of cells (at
// least a few a pair, at most LINES_A_PAIR_MOST): some seconds of the cores.
constexpr double LINES_BUDGET = 60e6;
constexpr size_t LINES_A_PAIR_LEAST = 4;
constexpr size_t LINES_A_PAIR_MOST = 64;

double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

mapgen::CellMerge merge_choice = mapgen::CellMerge::WHEN_SLOW;
double merge_slack = 0;

bool measure(const std::string& name, const mapgen::LevelModel& level, size_t lines_a_pair, bool check_lines)
{
    std::string error;
    mapgen::LevelBsp cells;
    if (!mapgen::structural_cells(level, cells, error)) {
        std::fprintf(stderr, "bench_visibility: %s: %s\n", name.c_str(), error.c_str());
        return false;
    }
    const Clock::time_point start = Clock::now();
    const double cpu_start = cpu_seconds();
    mapgen::ClusterSetsReport report;
    const mapgen::VisibleSets sets = mapgen::cluster_sets(cells, merge_choice, &report, merge_slack);
    const size_t coarse = report.coarse;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpu_seconds() - cpu_start;
    size_t open = 0;
    for (const mapgen::LevelCell& c : cells.cells) {
        open += c.solid ? 0 : 1;
    }
    const char* n = name.c_str();
    std::printf("%s_brushes %zu brushes\n%s_clusters %zu open\n%s_portals %zu portals\n", n, level.brushes.size(), n,
                open, n, cells.portals.size());
    std::printf("%s_visibility %.2f s\n%s_visibility_cpu %.2f s\n%s_coarse %zu portals\n", n, wall, n, cpu, n, coarse);
    if (report.work > 0) {
        std::printf("%s_flow_work %.3g\n", n, report.work);
    }
    if (report.merged) {
        std::printf("%s_merged_cells %zu cells\n%s_merged_portals %zu portals\n%s_merge_slack %.2f\n", n,
                    report.merged_cells, n, report.merged_portals, n, report.slack);
    }
    // A fingerprint of every cell's set, in cell order, and their cells in
    // all: two compilers' sets compared without writing them out.
    uint64_t hash = 14695981039346656037ull;
    size_t seen = 0;
    for (size_t c = 0; c < sets.size(); ++c) {
        for (const uint8_t byte : sets[c]) {
            hash = (hash ^ byte) * 1099511628211ull;
            seen += static_cast<size_t>(std::popcount(byte));
        }
    }
    std::printf("%s_sets_hash %016llx\n%s_sets_cells %zu cells\n", n, static_cast<unsigned long long>(hash), n, seen);
    std::fflush(stdout);
    if (!check_lines) {
        return true;
    }
    if (lines_a_pair == 0) {
        const double pairs = 0.5 * static_cast<double>(open) * static_cast<double>(open);
        lines_a_pair = static_cast<size_t>(LINES_BUDGET / std::max(1.0, pairs));
        lines_a_pair = std::clamp(lines_a_pair, LINES_A_PAIR_LEAST, LINES_A_PAIR_MOST);
    }
    const Clock::time_point check_start = Clock::now();
    const mapgen::SightCheck check = mapgen::check_sight_lines(cells, sets, lines_a_pair);
    std::printf("%s_share_in_sets %.1f %%\n%s_share_by_lines %.1f %%\n", n, 100.0 * check.share_in_sets, n,
                100.0 * check.share_by_lines);
    std::printf("%s_lines_a_pair %zu lines\n%s_lines %zu lines\n%s_lines_hidden %zu lines\n%s_through_hidden %zu lines\n",
                n, lines_a_pair, n, check.lines, n, check.lines_hidden, n, check.through_hidden);
    std::printf("%s_through_cracks %zu lines\n", n, check.through_cracks);
    std::printf("%s_check %.1f s\n", n, std::chrono::duration<double>(Clock::now() - check_start).count());
    for (const auto& [a, b] : check.faults) {
        const mapgen::Box& ba = cells.cells[static_cast<size_t>(a)].box;
        const mapgen::Box& bb = cells.cells[static_cast<size_t>(b)].box;
        std::printf("# %s: cells %d (%g %g %g) and %d (%g %g %g) hidden, a line gets through\n", n, a, ba.lo[0],
                    ba.lo[1], ba.lo[2], b, bb.lo[0], bb.lo[1], bb.lo[2]);
    }
    std::fflush(stdout);
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_visibility [--lines N|none] [--threads N] [--merge auto|always|never] [--slack S] (MAP.map ... | --generate BRUSHES SEED "
                         "[arena|hills|rooms])\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    size_t lines_a_pair = 0;
    bool check_lines = true;
    mapgen::set_progress_output([](const std::string& line) { std::fprintf(stderr, "bench_visibility: %s\n", line.c_str()); });
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '-' && std::strcmp(argv[i], "--generate") != 0; i += 2) {
        if (std::strcmp(argv[i], "--lines") == 0) {
            check_lines = std::strcmp(argv[i + 1], "none") != 0;
            lines_a_pair = static_cast<size_t>(std::atoll(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--merge") == 0) {
            const std::string how = argv[i + 1];
            if (how != "auto" && how != "always" && how != "never") {
                return usage();
            }
            merge_choice = how == "always"  ? mapgen::CellMerge::ALWAYS
                           : how == "never" ? mapgen::CellMerge::NEVER
                                            : mapgen::CellMerge::WHEN_SLOW;
        } else if (std::strcmp(argv[i], "--slack") == 0) {
            merge_slack = std::atof(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--threads") == 0) {
            mapgen::set_worker_threads(static_cast<unsigned>(std::atoi(argv[i + 1])));
        } else {
            return usage();
        }
    }
    if (i >= argc) {
        return usage();
    }
    int failed = 0;
    if (std::strcmp(argv[i], "--generate") == 0) {
        if (i + 2 >= argc) {
            return usage();
        }
        levelgen::LevelOptions options;
        options.brushes = std::atoi(argv[i + 1]);
        options.seed = static_cast<uint32_t>(std::atoi(argv[i + 2]));
        const std::string kind = i + 3 < argc ? argv[i + 3] : "rooms";
        options.layout = kind == "arena" ? levelgen::Layout::ARENA
                         : kind == "hills" ? levelgen::Layout::TERRAIN
                                           : levelgen::Layout::ROOMS;
        const levelgen::GeneratedLevel generated = levelgen::generate_level(options);
        mapgen::BrushMap map;
        mapgen::LevelModel level;
        std::string error;
        if (!mapgen::read_brush_map(generated.text, map, error) || !mapgen::level_from_brush_map(map, level, error)) {
            std::fprintf(stderr, "bench_visibility: %s\n", error.c_str());
            return 1;
        }
        return measure(kind + std::to_string(options.brushes), level, lines_a_pair, check_lines) ? 0 : 1;
    }
    for (; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        mapgen::BrushMap map;
        mapgen::LevelModel level;
        std::string error;
        if (!file || !mapgen::read_brush_map(text.str(), map, error) || !mapgen::level_from_brush_map(map, level, error)) {
            std::fprintf(stderr, "bench_visibility: %s: %s\n", argv[i], file ? error.c_str() : "cannot read");
            ++failed;
            continue;
        }
        if (!measure(std::filesystem::path(argv[i]).stem().string(), level, lines_a_pair, check_lines)) {
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}

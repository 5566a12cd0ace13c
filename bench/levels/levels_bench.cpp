// bench_levels [brushes] [seed] [--open arena|hills] [--threads N] [--same]:
// a generated level (3,500 brushes of rooms by default, Valve 220 form, or
// one open area) written with its pictures, compiled by mapgen's brush map
// road (read, textures imported, BSP, portals, visibility, light, hulls,
// files) and loaded by the engine's world loader. Prints "name value unit"
// lines; the passes' progress goes to standard error. --same compiles the
// level again on one worker and tells whether the files are the same.
#include "tools/levelgen/level_generator.h"
#include "tools/mapgen/brush_map_build.h"
#include "tools/mapgen/common/pass_progress.h"
#include "tools/mapgen/common/worker_pool.h"
#include "tools/support/large_pages.h"
#include "tools/viewer/map_viewer.h"
#include "world/shared_map.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// steady_clock is monotonic, so changes to the system clock can't skew the intervals measured.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// This is CPU time across all of the process's threads, so dividing compile CPU by compile wall
// time shows how busy the workers were: for example, 8 s CPU over 2 s wall is about four cores
// kept busy.
double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// On Linux ru_maxrss is in kilobytes and is the peak for the whole life of the process so far, so
// it includes generation as well as compiling.
double peak_megabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// rfind(..., 0) == 0 is a prefix test. For the line "clusters: 812" and what "clusters", the
// result is "812". The first matching line wins. "?" keeps the printed line's value field filled
// when no line matches.
std::string summary_value(const mapgen::CompileReport& report, const std::string& what)
{
    for (const std::string& line : report.summary) {
        if (line.rfind(what + ": ", 0) == 0) {
            return line.substr(what.size() + 2);
        }
    }
    return "?";
}

// The exit status is 2 for bad arguments and 1 for a failed run.
int usage()
{
    std::fprintf(stderr, "usage: bench_levels [brushes %d..%d] [seed] [--open arena|hills] [--threads N] [--same]\n", 100,
                 levelgen::BRUSHES_MOST);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // As mapgen compiles.
    tools::run_with_large_pages(argv);
    levelgen::LevelOptions options;
    options.brushes = 3500;
    bool same = false;
    // Counts positional arguments: the first is the brush count, the second the seed, and a third
    // is refused.
    int numbers = 0;
    for (int i = 1; i < argc; ++i) {
        // A flag takes its value only when one follows; otherwise it falls through to the
        // positional branches below.
        if (std::strcmp(argv[i], "--open") == 0 && i + 1 < argc) {
            const std::string kind = argv[++i];
            if (kind != "arena" && kind != "hills") {
                return usage();
            }
            // "hills" selects the TERRAIN layout.
            options.layout = kind == "arena" ? levelgen::Layout::ARENA : levelgen::Layout::TERRAIN;
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            mapgen::set_worker_threads(static_cast<unsigned>(std::atoi(argv[++i])));
        } else if (std::strcmp(argv[i], "--same") == 0) {
            same = true;
        } else if (numbers == 0) {
            // The value isn't checked here; the range check after the loop covers both this value
            // and the 3,500 default.
            options.brushes = std::atoi(argv[i]);
            ++numbers;
        } else if (numbers == 1) {
            options.seed = static_cast<uint32_t>(std::atoi(argv[i]));
            ++numbers;
        } else {
            return usage();
        }
    }
    if (options.brushes < 100 || options.brushes > levelgen::BRUSHES_MOST) {
        return usage();
    }
    namespace fs = std::filesystem;
    // Putting the process id in the folder name keeps concurrent runs from sharing or deleting
    // each other's files.
    const fs::path folder = fs::temp_directory_path() / ("bench_levels_" + std::to_string(getpid()));
    fs::create_directories(folder / "base" / "maps");
    // Generation and writing the pictures happen before the timers start, so they aren't counted
    // in the compile time.
    const levelgen::GeneratedLevel level = levelgen::generate_level(options);
    std::string error;
    if (!levelgen::write_pictures(level.pictures, (folder / "textures").string(), error)) {
        std::fprintf(stderr, "bench_levels: %s\n", error.c_str());
        return 1;
    }
    std::printf("levels_brushes %d brushes\nlevels_rooms %d rooms\nlevels_cores %u cores\n", level.facts.brushes,
                level.facts.rooms, mapgen::worker_threads());
    std::printf("levels_map_text %.1f MB\n", static_cast<double>(level.text.size()) / (1024.0 * 1024.0));
    std::fprintf(stderr, "bench_levels: compiling %d brushes...\n", level.facts.brushes);
    // Progress goes to standard error so that standard output holds only the "name value unit"
    // result lines.
    mapgen::set_progress_output([](const std::string& line) { std::fprintf(stderr, "bench_levels: %s\n", line.c_str()); });
    mapgen::TextureSearch search;
    search.base = (folder / "base").string();
    search.pictures = (folder / "textures").string();
    search.resource = "bench";
    mapgen::MapFiles files;
    mapgen::CompileReport report;
    // Both clocks start immediately before build_brush_map, so compile time and compile CPU cover
    // the same span.
    const Clock::time_point compile_start = Clock::now();
    const double cpu_start = cpu_seconds();
    const auto note = [](const std::string& line) { std::fprintf(stderr, "bench_levels: %s\n", line.c_str()); };
    if (!mapgen::build_brush_map(level.text, search, files, report, note, error)) {
        std::fprintf(stderr, "bench_levels: %s\n", error.c_str());
        return 1;
    }
    std::printf("levels_compile %.3f s\nlevels_compile_cpu %.3f s\n", seconds_since(compile_start),
                cpu_seconds() - cpu_start);
    std::printf("levels_peak_memory %.0f MB\n", peak_megabytes());
    std::printf("levels_clusters %s clusters\nlevels_cells %s cells\nlevels_coarse %s portals\n",
                summary_value(report, "clusters").c_str(), summary_value(report, "cells").c_str(),
                summary_value(report, "portals seen coarsely").c_str());
    // The files are written after timing, since the viewer below loads them from the base folder.
    if (!mapgen::write_map_directory(files, (folder / "base" / "maps" / "bench").string(), error) ||
        !mapgen::write_map_textures(files, (folder / "base").string(), error)) {
        std::fprintf(stderr, "bench_levels: %s\n", error.c_str());
        return 1;
    }
    if (same) {
        // The second compile runs on one worker for comparison with the first, which used the
        // thread count set earlier.
        mapgen::set_worker_threads(1);
        mapgen::MapFiles alone;
        mapgen::CompileReport report_alone;
        if (!mapgen::build_brush_map(level.text, search, alone, report_alone, note, error)) {
            std::fprintf(stderr, "bench_levels: %s\n", error.c_str());
            return 1;
        }
        // Equal means the same number of files, in the same order, with matching names and bytes;
        // the loop stops at the first difference.
        bool equal = alone.files.size() == files.files.size();
        for (size_t f = 0; equal && f < files.files.size(); ++f) {
            equal = alone.files[f].name == files.files[f].name && alone.files[f].bytes == files.files[f].bytes;
        }
        std::printf("levels_same_on_one_worker %d yes\n", equal ? 1 : 0);
    }
    // Clearing the progress output keeps the load from sending lines through the compile's
    // printer.
    mapgen::set_progress_output({});
    std::fprintf(stderr, "bench_levels: loading...\n");
    {
        // The viewer lives in its own block, so it is destroyed before the folder is removed.
        MapViewer viewer;
        const Clock::time_point load_start = Clock::now();
        if (!viewer.open((folder / "base").string(), "bench", 320, 240, error)) {
            std::fprintf(stderr, "bench_levels: %s\n", error.c_str());
            return 1;
        }
        std::printf("levels_load %.3f s\n", seconds_since(load_start));
        if (const SharedMap* map = viewer.world().map) {
            int32_t used = 0;
            // The count walks the list with first() and next() on a non-const reference, hence the
            // cast; a negative index ends the walk.
            IndexList& list = const_cast<SharedMap*>(map)->link_list;
            for (int32_t i = list.first(); i >= 0; i = list.next()) {
                ++used;
            }
            std::printf("levels_links %d links\nlevels_links_refused %d links\n", used, map->links_refused);
        }
        const Clock::time_point draw_start = Clock::now();
        const levelgen::Point& s = level.facts.start;
        // The view is placed 20 units above the level's start point; the time covers this one draw
        // call.
        viewer.draw(Vector{static_cast<float>(s[0]), static_cast<float>(s[1]), static_cast<float>(s[2]) + 20}, 3.14159265f,
                    0.0f, 0);
        std::printf("levels_first_frame %.4f s\n", seconds_since(draw_start));
    }
    // The whole temporary tree is deleted, including the generated pictures and the compiled map.
    fs::remove_all(folder);
    return 0;
}

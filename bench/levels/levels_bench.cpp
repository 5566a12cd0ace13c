// bench_levels [brushes] [seed]: a generated level (3,500 brushes by
// default, Valve 220 form) written with its pictures, compiled by mapgen's
// brush map road (read, textures imported, BSP, portals, visibility, light,
// hulls, files) and loaded by the engine's world loader. Prints "name value
// unit" lines; progress goes to standard error.
#include "tools/levelgen/level_generator.h"
#include "tools/mapgen/brush_map_build.h"
#include "tools/viewer/map_viewer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

} // namespace

int main(int argc, char** argv)
{
    levelgen::LevelOptions options;
    options.brushes = argc > 1 ? std::atoi(argv[1]) : 3500;
    options.seed = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 1;
    if (options.brushes < 100 || options.brushes > 20000) {
        std::fprintf(stderr, "usage: bench_levels [brushes 100..20000] [seed]\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("bench_levels_" + std::to_string(getpid()));
    fs::create_directories(folder / "base" / "maps");
    const levelgen::GeneratedLevel level = levelgen::generate_level(options);
    std::string error;
    if (!levelgen::write_pictures(level.pictures, (folder / "textures").string(), error)) {
        std::fprintf(stderr, "bench_levels: %s\n", error.c_str());
        return 1;
    }
    std::printf("levels_brushes %d brushes\nlevels_rooms %d rooms\nlevels_cores %u cores\n", level.facts.brushes,
                level.facts.rooms, std::thread::hardware_concurrency());
    std::fprintf(stderr, "bench_levels: compiling %d brushes...\n", level.facts.brushes);
    mapgen::TextureSearch search;
    search.base = (folder / "base").string();
    search.pictures = (folder / "textures").string();
    search.resource = "bench";
    mapgen::MapFiles files;
    mapgen::CompileReport report;
    const Clock::time_point compile_start = Clock::now();
    const auto note = [](const std::string& line) { std::fprintf(stderr, "bench_levels: %s\n", line.c_str()); };
    if (!mapgen::build_brush_map(level.text, search, files, report, note, error)) {
        std::fprintf(stderr, "bench_levels: %s\n", error.c_str());
        return 1;
    }
    std::printf("levels_compile %.3f s\n", seconds_since(compile_start));
    if (!mapgen::write_map_directory(files, (folder / "base" / "maps" / "bench").string(), error) ||
        !mapgen::write_map_textures(files, (folder / "base").string(), error)) {
        std::fprintf(stderr, "bench_levels: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "bench_levels: loading...\n");
    {
        MapViewer viewer;
        const Clock::time_point load_start = Clock::now();
        if (!viewer.open((folder / "base").string(), "bench", 320, 240, error)) {
            std::fprintf(stderr, "bench_levels: %s\n", error.c_str());
            return 1;
        }
        std::printf("levels_load %.3f s\n", seconds_since(load_start));
        const Clock::time_point draw_start = Clock::now();
        const levelgen::Point& s = level.facts.start;
        viewer.draw(Vector{static_cast<float>(s[0]), static_cast<float>(s[1]), static_cast<float>(s[2]) + 20}, 3.14159265f,
                    0.0f, 0);
        std::printf("levels_first_frame %.4f s\n", seconds_since(draw_start));
    }
    fs::remove_all(folder);
    return 0;
}

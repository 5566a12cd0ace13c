// bench_light_passes [brushes] [seed] [threads] [indoor]: an outdoor level
// from levelgen (3,500 brushes by default) with a sun, the sky's dome, dirt
// and one bounce (with "indoor": its point lights only), compiled whole by mapgen's brush map road (pictures not
// written: every texture is the checker), then its lightmaps baked again
// pass by pass. Prints "name value unit" lines: the compile's seconds, each
// light pass's seconds and share of the compile, the CPU seconds of the
// bake and the load average it ran under.
#include "tools/levelgen/level_generator.h"
#include "tools/mapgen/tree/brush_bsp.h"
#include "tools/mapgen/geometry/brush_geometry.h"
#include "tools/mapgen/brush_map_build.h"
#include "tools/mapgen/read/brush_map_reader.h"
#include "tools/mapgen/tree/level_bsp.h"
#include "tools/mapgen/faces/level_faces.h"
#include "tools/mapgen/read/level_from_brush_map.h"
#include "tools/mapgen/light/light_map.h"
#include "tools/mapgen/tree/outside_fill.h"
#include "tools/mapgen/tree/tree_portals.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Sums the user and system time of the whole process across all threads, so it can exceed wall
// time when the work runs in parallel.
double cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double load_average()
{
    double load = 0.0;
    // This reads the first field of /proc/loadavg, the one-minute average. It stays 0.0 when the
    // file is missing or does not parse.
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) {
            load = 0.0;
        }
        std::fclose(f);
    }
    return load;
}

// FNV-1a over the lightmaps' colours, samples and lamp layers: two bakes
// of a level with the same digest wrote the same bytes.
uint64_t digest(const mapgen::Lightmaps& maps)
{
    // These are the standard 64-bit FNV offset basis and prime.
    uint64_t h = 0xcbf29ce484222325ull;
    const auto add = [&h](const uint8_t* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            h = (h ^ bytes[i]) * 0x100000001b3ull;
        }
    };
    // Each colour adds three bytes. An empty vector passes null with a count of 0, so the loop
    // never reads it.
    add(maps.colours.empty() ? nullptr : maps.colours[0].data(), 3 * maps.colours.size());
    for (const mapgen::PolygonLightmap& p : maps.polygons) {
        // The fields are packed into an int32 array so their bytes go in a fixed order. Since byte
        // order is the host's, digests compare only between runs on the same architecture.
        const int32_t frame[] = {p.lit ? 1 : 0, p.s0, p.s1, p.t0, p.t1, p.width, p.height, p.first_colour};
        add(reinterpret_cast<const uint8_t*>(frame), sizeof frame);
        add(p.samples.data(), p.samples.size());
        for (const mapgen::LampLayer& l : p.layers) {
            add(reinterpret_cast<const uint8_t*>(&l.lamp), sizeof l.lamp);
            add(l.samples.data(), l.samples.size());
        }
    }
    return h;
}

} // namespace

int main(int argc, char** argv)
{
    levelgen::LevelOptions options;
    options.brushes = argc > 1 ? std::atoi(argv[1]) : 3500;
    options.seed = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 1;
    // The thread count goes straight into light_options.threads, and the default is 0.
    const size_t threads = argc > 3 ? static_cast<size_t>(std::atoi(argv[3])) : 0;
    // Daylight is off only when the fourth argument is exactly "indoor".
    options.daylight = !(argc > 4 && std::string(argv[4]) == "indoor");
    // An argument that does not parse becomes 0, which falls outside the range and exits with code
    // 2.
    if (options.brushes < 100 || options.brushes > 20000) {
        std::fprintf(stderr, "usage: bench_light_passes [brushes 100..20000] [seed] [threads] [indoor]\n");
        return 2;
    }
    const levelgen::GeneratedLevel generated = levelgen::generate_level(options);
    std::printf("light_brushes %d brushes\nlight_cores %u cores\nlight_load_before %.1f\n", generated.facts.brushes,
                std::thread::hardware_concurrency(), load_average());
    std::string error;
    mapgen::MapFiles files;
    mapgen::CompileReport report;
    // Both baselines are taken just before the build, so the CPU difference covers only the
    // compile.
    const double cpu_compile = cpu_seconds();
    const Clock::time_point compile_start = Clock::now();
    // The progress callback discards every message.
    if (!mapgen::build_brush_map(generated.text, {"", "", "bench"}, files, report, [](const std::string&) {}, error)) {
        std::fprintf(stderr, "bench_light_passes: %s\n", error.c_str());
        return 1;
    }
    const double compile = std::chrono::duration<double>(Clock::now() - compile_start).count();
    std::printf("light_compile %.3f s\nlight_compile_cpu %.3f s\n", compile, cpu_seconds() - cpu_compile);

    // The same level to its drawn polygons, then the light alone.
    mapgen::BrushMap map;
    mapgen::LevelModel level;
    // The same text is read again into a model. Because of the ||, level_from_brush_map runs only
    // if reading succeeded.
    if (!mapgen::read_brush_map(generated.text, map, error) || !mapgen::level_from_brush_map(map, level, error)) {
        std::fprintf(stderr, "bench_light_passes: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::vector<mapgen::Winding>> windings(level.brushes.size());
    for (size_t b = 0; b < level.brushes.size(); ++b) {
        if (!mapgen::brush_windings(level.brushes[b], windings[b], error)) {
            std::fprintf(stderr, "bench_light_passes: %s\n", error.c_str());
            return 1;
        }
    }
    mapgen::BuildTree tree = mapgen::build_brush_tree(level, windings);
    mapgen::make_tree_portals(tree);
    std::vector<mapgen::Vec3> leak;
    if (!mapgen::fill_outside(tree, level, leak, error)) {
        std::fprintf(stderr, "bench_light_passes: %s\n", error.c_str());
        return 1;
    }
    // Portals are made again after the detail split, so flatten_tree sees the split leaves'
    // portals.
    mapgen::split_detail_leaves(tree, level, windings);
    mapgen::make_tree_portals(tree);
    mapgen::LevelBsp bsp = mapgen::flatten_tree(tree);
    std::vector<int> models;
    const mapgen::SurfaceMap surfaces = mapgen::build_level_surfaces(level, windings, bsp, models);
    size_t samples = 0;
    for (const mapgen::SurfacePolygon& p : surfaces.polygons) {
        // Samples are counted from each polygon's frame before baking, as width times height.
        const mapgen::PolygonLightmap f = mapgen::lightmap_frame(p);
        samples += static_cast<size_t>(f.width * f.height);
    }
    std::printf("light_polygons %zu polygons\nlight_samples %zu samples\n", surfaces.polygons.size(), samples);
    mapgen::LightPassTimes times;
    mapgen::LightOptions light_options;
    light_options.threads = threads;
    light_options.times = &times;
    const double cpu_bake = cpu_seconds();
    const mapgen::Lightmaps lightmaps = mapgen::bake_lightmaps(level, surfaces, light_options);
    const double bake_cpu = cpu_seconds() - cpu_bake;
    // The bake total is the sum of the pass wall times, not a separate clock.
    const double total = times.prepare + times.direct + times.sky + times.dirt + times.bounce + times.finish;
    // The table pairs each name with its wall and CPU seconds so that one loop prints them in a
    // fixed order.
    const struct {
        const char* name;
        double seconds;
        double cpu;
    } passes[] = {{"prepare", times.prepare, times.prepare_cpu}, {"direct", times.direct, times.direct_cpu},
                  {"sky", times.sky, times.sky_cpu},             {"dirt", times.dirt, times.dirt_cpu},
                  {"bounce", times.bounce, times.bounce_cpu},    {"finish", times.finish, times.finish_cpu}};
    for (const auto& p : passes) {
        // The share is measured against the whole compile: a 2.0 s pass in an 8.0 s compile prints
        // 25.0 %.
        std::printf("light_%s %.3f s %.1f %% cpu %.3f s\n", p.name, p.seconds, 100.0 * p.seconds / compile, p.cpu);
    }
    std::printf("light_bake %.3f s %.1f %%\nlight_bake_cpu %.3f s\nlight_load_after %.1f\n", total,
                100.0 * total / compile, bake_cpu, load_average());
    // The digest prints as sixteen zero-padded hex digits, so equal bakes print identical lines.
    std::printf("light_digest %016llx\n", static_cast<unsigned long long>(digest(lightmaps)));
    return 0;
}

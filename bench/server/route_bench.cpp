// Route search on square grid graphs: a search from one corner to the
// opposite one relaxes every node of the grid.
#include "fsys/fsys.h"
#include "server/route_graph.h"
#include "tools/mapgen/write/graph_writer.h"
#include "tests/support/scratch_dir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Fields are built in declaration order, so folder must come before root, which refers to folder's
// directory. corner_route stays -1 unless the graph loads, and the benchmark checks for that.
struct Grid {
    scratch::ScratchDir folder{"ostrel_route_bench_"};
    const std::filesystem::path& root = folder.root();
    FSys files;
    MapRoute route;
    int32_t corner_route = -1;

    explicit Grid(int side)
    {
        std::filesystem::create_directories(root / "maps" / "grid");
        std::ofstream(root / "maps" / "grid" / "graph.txt") << mapgen::write_grid_graph(side, side);
        // The global fsys must point at files before the graph loads; the destructor sets it back
        // to null.
        fsys = &files;
        files.init();
        files.mount(root.string().c_str(), 1, 10);
        if (route.load("maps/grid", 0) == 1) {
            const int32_t from = route.create_target(0);
            // Node side*side - 1 is the last node, the corner opposite node 0; with side 32 that
            // is node 1023.
            const int32_t to = route.create_target(side * side - 1);
            corner_route = route.create_route(from, to);
        }
    }
    ~Grid()
    {
        route.free();
        files.close();
        fsys = nullptr;
    }
};

void BM_RouteSearchGrid(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    Grid grid(side);
    if (grid.corner_route < 0) {
        state.SkipWithError("graph did not load");
        return;
    }
    RouteInfo info;
    for (auto _ : state) {
        benchmark::DoNotOptimize(grid.route.find_route(grid.corner_route, info, ROUTE_NONE, 0xFF, ROUTE_NONE, 0));
    }
    // The check runs on the last search only: with side 32 it expects a cost of 62.
    if (info.cost != static_cast<uint32_t>(2 * (side - 1))) {
        state.SkipWithError("wrong cost");
    }
    state.counters["nodes"] = side * side;
    // kIsIterationInvariantRate multiplies the node count by the iterations and divides by the
    // time, which gives nodes searched per second.
    state.counters["nodes/s"] =
        benchmark::Counter(static_cast<double>(side) * side, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RouteSearchGrid)->Arg(32)->Arg(100)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// tmm <base directory>: writes the demo's meta-models: "models/walker.tmm"
// and, for the demo's still models, "models/demo/{cube,door,steps}.tmm".
#include "tools/tmm/tmm_writer.h"
#include "tools/support/tool_main.h"
#include "tools/support/tool_usage.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// A model of one pose of the given size and reach.
tmm::Model still(double x, double y, double z, double radius)
{
    // Size and collision size are the same box; no other field of the Model is set here.
    tmm::Model m;
    m.size = {x, y, z};
    m.collision_size = {x, y, z};
    m.radius = radius;
    return m;
}

} // namespace

namespace {

int run(int argc, char** argv)
{
    const tools::ToolUsage usage{"tmm", "usage: tmm <base directory>\n"};
    if (const std::optional<int> done = tools::answer_usage(usage, argc, argv)) {
        return *done;
    }
    if (argc != 2) {
        return tools::usage_error(usage);
    }
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / "models";
    std::error_code ec;
    // Also makes models itself; ec is not looked at, so a directory that can't be made shows up as
    // a failed write below.
    std::filesystem::create_directories(dir / "demo", ec);
    const struct {
        const char* name;
        tmm::Model model;
    } models[] = {{"walker", tmm::demo_walker()},
                  {"demo/cube", still(16, 16, 16, 28)},
                  {"demo/door", still(64, 8, 80, 104)},
                  {"demo/steps", still(64, 64, 32, 96)}};
    for (const auto& m : models) {
        // A name with a folder, such as demo/cube, lands in models/demo.
        const std::filesystem::path path = dir / (std::string(m.name) + ".tmm");
        std::ofstream out(path, std::ios::binary);
        out << tmm::write_model(m.model);
        // Tested after writing, so a file that couldn't be opened and a failed write both stop
        // with 1; files already written stay.
        if (!out) {
            std::fprintf(stderr, "tmm: can't write %s\n", path.string().c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) { return tools::run_tool("tmm", run, argc, argv); }

// mapgen <description> <map directory> [<base directory>]: writes the map's
// files, and the textures it names under the base directory (by default the
// one that holds "maps/<name>"). The description may name the textures that
// base already holds.
#include "tools/mapgen/mapgen.h"
#include "tools/support/input_file.h"
#include "tools/support/tool_main.h"
#include "tools/support/tool_usage.h"

#include <cstdio>
#include <filesystem>

namespace {

const tools::InputKind DESCRIPTION{"a map description", 16 * tools::MB};

int run(int argc, char** argv)
{
    const tools::ToolUsage usage{"mapgen", "usage: mapgen <description> <map directory> [<base directory>]\n"
                                           "  a description is at most 16 MB\n"};
    if (const std::optional<int> done = tools::answer_usage(usage, argc, argv)) {
        return *done;
    }
    if (argc != 3 && argc != 4) {
        return tools::usage_error(usage);
    }
    std::string text;
    std::string fault;
    if (!tools::read_input(argv[1], DESCRIPTION, text, fault)) {
        std::fprintf(stderr, "mapgen: %s\n", tools::quoted(argv[1], fault).c_str());
        return 1;
    }
    mapgen::MapFiles files;
    std::string error;
    const std::string base =
        argc == 4 ? std::string(argv[3]) : (std::filesystem::path(argv[2]) / ".." / "..").lexically_normal().string();
    const bool generated = mapgen::generate_map(text, mapgen::base_texture_names(base), files, error);
    for (const std::string& warning : files.warnings) {
        std::fprintf(stderr, "mapgen: %s: %s\n", argv[1], warning.c_str());
    }
    if (!generated || !mapgen::write_map_directory(files, argv[2], error) ||
        !mapgen::write_map_textures(files, base, error)) {
        std::fprintf(stderr, "mapgen: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) { return tools::run_tool("mapgen", run, argc, argv); }

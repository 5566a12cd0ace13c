// kasm_install: writes a game's scripts into a base directory: each source
// assembled into "k/<name>.kob", the list "k/koblist.txt" that names them
// and an empty "initial.ksv".
//   kasm_install BASE source.kas...
#include "tools/kasm/script_world.h"
#include "tools/support/tool_main.h"
#include "tools/support/tool_usage.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

int run(int argc, char** argv)
{
    const tools::ToolUsage usage{"kasm_install", "usage: kasm_install BASE source.kas...\n"
                                                 "  a source is at most 16 MB\n"};
    if (const std::optional<int> done = tools::answer_usage(usage, argc, argv)) {
        return *done;
    }
    if (argc < 3) {
        return tools::usage_error(usage);
    }
    const std::vector<std::string> sources(argv + 2, argv + argc);
    std::vector<std::string> errors;
    const bool ok = kasm::install_world(argv[1], sources, errors);
    // The assembler's messages begin with the file and line, as kasm's do.
    for (const std::string& e : errors) {
        std::fprintf(stderr, "%s\n", e.c_str());
    }
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) { return tools::run_tool("kasm_install", run, argc, argv); }

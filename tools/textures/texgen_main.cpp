// texgen OUTDIR: writes the procedural textures under OUTDIR/textures.
#include "tools/textures/procedural.h"
#include "tools/support/tool_main.h"
#include "tools/support/tool_usage.h"

#include <cstdio>

namespace {

int run(int argc, char** argv)
{
    const tools::ToolUsage usage{"texgen", "usage: texgen OUTDIR\n"};
    if (const std::optional<int> done = tools::answer_usage(usage, argc, argv)) {
        return *done;
    }
    // Takes exactly one argument, the output directory, once help and unknown options were
    // answered; exits 1 when any write fails.
    if (argc != 2) {
        return tools::usage_error(usage);
    }
    if (!tools::write_procedural_textures(argv[1])) {
        std::fprintf(stderr, "texgen: can't write textures under '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) { return tools::run_tool("texgen", run, argc, argv); }

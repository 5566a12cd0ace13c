// demo_sounds <base directory>: synthesises the demo's sounds into base/sounds.
#include "tools/wav/demo_sounds.h"
#include "tools/support/tool_main.h"
#include "tools/support/tool_usage.h"

namespace {

int run(int argc, char** argv)
{
    const tools::ToolUsage usage{"demo_sounds", "usage: demo_sounds <base directory>\n"};
    if (const std::optional<int> done = tools::answer_usage(usage, argc, argv)) {
        return *done;
    }
    if (argc != 2) {
        return tools::usage_error(usage);
    }
    // Takes exactly one argument, the base directory; exits 0 when write_demo_sounds succeeds and
    // 1 otherwise, once help and unknown options were answered.
    return tools::write_demo_sounds(argv[1]) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) { return tools::run_tool("demo_sounds", run, argc, argv); }

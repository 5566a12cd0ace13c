// ostrel_models <base>: writes our own mesh models and their skins under base/models.
#include "tools/models/demo_models.h"
#include "tools/support/tool_main.h"
#include "tools/support/tool_usage.h"

namespace {

int run(int argc, char** argv)
{
    const tools::ToolUsage usage{"ostrel_models", "usage: ostrel_models <base directory>\n"};
    if (const std::optional<int> done = tools::answer_usage(usage, argc, argv)) {
        return *done;
    }
    if (argc != 2) {
        return tools::usage_error(usage);
    }
    return tools::write_demo_models(argv[1]) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) { return tools::run_tool("ostrel_models", run, argc, argv); }

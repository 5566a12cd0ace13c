// ostrel_assets <base directory>: writes the font, pictures and icons, the
// demo's sprite and the fallback texture there.
#include "tools/assets/demo_assets.h"
#include "tools/support/tool_main.h"
#include "tools/support/tool_usage.h"

namespace {

int run(int argc, char** argv)
{
    const tools::ToolUsage usage{"ostrel_assets", "usage: ostrel_assets <base directory>\n"};
    if (const std::optional<int> done = tools::answer_usage(usage, argc, argv)) {
        return *done;
    }
    if (argc != 2) {
        return tools::usage_error(usage);
    }
    return tools::write_demo_assets(argv[1]) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) { return tools::run_tool("ostrel_assets", run, argc, argv); }

// demo_level_pictures <folder>: paints the pictures of the demo's brush map
// into <folder>/textures, where mapgen looks for them beside the .map.
#include "tools/assets/level_pictures.h"
#include "tools/support/tool_usage.h"

int main(int argc, char** argv)
{
    const tools::ToolUsage usage{"demo_level_pictures", "usage: demo_level_pictures <folder>\n"};
    if (const std::optional<int> done = tools::answer_usage(usage, argc, argv)) {
        return *done;
    }
    if (argc != 2) {
        return tools::usage_error(usage);
    }
    return tools::write_demo_level_pictures(argv[1]) ? 0 : 1;
}

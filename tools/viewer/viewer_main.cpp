// mapview <base> <map> <x> <y> <z> <yaw> <pitch> <out.bmp> [<width> <height>]:
// draws the map "maps/<map>" of the base directory from the camera pose
// (angles in degrees) into a BMP file, headless.
#include "core/print.h"
#include "tools/support/input_file.h"
#include "tools/support/tool_main.h"
#include "tools/support/tool_usage.h"
#include "tools/viewer/map_viewer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

int run(int argc, char** argv)
{
    const tools::ToolUsage usage{"mapview",
                                 "usage: mapview <base> <map> <x> <y> <z> <yaw> <pitch> <out.bmp> [<width> <height>]\n"};
    if (const std::optional<int> done = tools::answer_usage(usage, argc, argv)) {
        return *done;
    }
    // Eight arguments, or ten when the window size is given.
    if (argc != 9 && argc != 11) {
        return tools::usage_error(usage);
    }
    // No end pointer is checked, so a coordinate that isn't a number reads as 0.
    const Vector position{std::strtof(argv[3], nullptr), std::strtof(argv[4], nullptr), std::strtof(argv[5], nullptr)};
    const float degree = static_cast<float>(M_PI / 180.0);
    const float yaw = std::strtof(argv[6], nullptr) * degree;
    const float pitch = std::strtof(argv[7], nullptr) * degree;
    // atoi likewise gives 0 for a non-number, which the range check then rejects; the default
    // window is 640 x 480.
    const int32_t width = argc == 11 ? std::atoi(argv[9]) : 640;
    const int32_t height = argc == 11 ? std::atoi(argv[10]) : 480;
    if (width < 16 || height < 16 || width > 4096 || height > 3072) {
        std::fprintf(stderr, "mapview: the window is 16 x 16 to 4096 x 3072\n");
        // Exit 2, the same code as a usage error.
        return 2;
    }
    // Both the base directory and base/maps/<map> must pass before the viewer opens; a non-empty
    // fault is reported together with the quoted folder, and the tool exits 1.
    for (const std::string& folder : {std::string(argv[1]), std::string(argv[1]) + "/maps/" + argv[2]}) {
        if (const std::string fault = tools::folder_fault(folder); !fault.empty()) {
            std::fprintf(stderr, "mapview: %s\n", tools::quoted(folder, fault).c_str());
            return 1;
        }
    }
    print_init();
    MapViewer viewer;
    std::string error;
    // open puts its reason in error.
    if (!viewer.open(argv[1], argv[2], width, height, error)) {
        std::fprintf(stderr, "mapview: %s\n", error.c_str());
        return 1;
    }
    viewer.draw(position, yaw, pitch, 0);
    if (!viewer.write_bmp(argv[8])) {
        std::fprintf(stderr, "mapview: can't write %s\n", argv[8]);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) { return tools::run_tool("mapview", run, argc, argv); }

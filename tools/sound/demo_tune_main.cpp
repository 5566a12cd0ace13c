// demo_tune <base directory>: writes the demo's music "music/demo.s3m".
#include "tools/fsys/write_bytes.h"
#include "tools/sound/demo_tune.h"
#include "tools/support/tool_main.h"
#include "tools/support/tool_usage.h"

#include <cstdio>
#include <filesystem>

namespace {

// Parses the command line and writes the demo song; returns 0 on success, 1 when the file can't be
// written, or whatever answer_usage or usage_error give.
int run(int argc, char** argv)
{
    const tools::ToolUsage usage{"demo_tune", "usage: demo_tune <base directory>\n"};
    if (const std::optional<int> done = tools::answer_usage(usage, argc, argv)) {
        return *done;
    }
    if (argc != 2) {
        return tools::usage_error(usage);
    }
    // The module always goes under <base>/music; a folder that can't be made is not reported here,
    // only as the write below failing.
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / "music";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string path = (dir / "demo.s3m").string();
    // demo_tune builds the song, write_s3m turns it into S3M bytes and write_bytes stores them.
    if (!tools::write_bytes(path.c_str(), tools::write_s3m(tools::demo_tune()))) {
        std::fprintf(stderr, "demo_tune: can't write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) { return tools::run_tool("demo_tune", run, argc, argv); }

// modelimport [options] MODEL.obj [MORE.obj ...] BASE NAME: see USAGE.
#include "tools/modelimport/import_arguments.h"
#include "tools/support/tool_main.h"
#include "tools/support/tool_usage.h"

#include <cstdio>

namespace {

// Answers usage first, then parses the arguments after the program name into a job and imports it.
// Warnings go to stderr whether or not the import succeeds, and the written files go to stdout
// only on success; it returns 0, 1, or usage_error's value for bad arguments.
int run(int argc, char** argv)
{
    const tools::ToolUsage usage{"modelimport", modelimport::USAGE, modelimport::OPTIONS};
    // When answer_usage has answered the call itself, run stops with its value.
    if (const std::optional<int> done = tools::answer_usage(usage, argc, argv)) {
        return *done;
    }
    modelimport::ImportJob job;
    std::string error;
    if (!modelimport::parse_arguments(std::vector<std::string>(argv + 1, argv + argc), job, error)) {
        std::fprintf(stderr, "modelimport: %s\n", error.c_str());
        return tools::usage_error(usage);
    }
    std::vector<std::string> warnings;
    std::vector<std::string> written;
    const bool ok = modelimport::import_model(job, warnings, written, error);
    // Warnings come before the failure message, so changes noted before a failure still show.
    for (const std::string& w : warnings) {
        std::fprintf(stderr, "modelimport: warning: %s\n", w.c_str());
    }
    if (!ok) {
        std::fprintf(stderr, "modelimport: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& w : written) {
        std::printf("modelimport: wrote %s\n", w.c_str());
    }
    return 0;
}

} // namespace

// run is handed to run_tool under the tool's name, which calls it with the arguments.
int main(int argc, char** argv) { return tools::run_tool("modelimport", run, argc, argv); }

// modelimport [options] MODEL.obj [MORE.obj ...] BASE NAME: see USAGE.
#include "tools/modelimport/import_arguments.h"

#include <cstdio>

int main(int argc, char** argv)
{
    modelimport::ImportJob job;
    std::string error;
    const std::vector<std::string> args(argv + 1, argv + argc);
    switch (modelimport::parse_arguments(args, job, error)) {
    case modelimport::Arguments::help:
        std::fputs(modelimport::USAGE, stdout);
        return 0;
    case modelimport::Arguments::wrong:
        std::fprintf(stderr, "modelimport: %s\n%s", error.c_str(), modelimport::USAGE);
        return 2;
    case modelimport::Arguments::run:
        break;
    }
    std::vector<std::string> warnings;
    const bool ok = modelimport::import_model(job, warnings, error);
    for (const std::string& w : warnings) {
        std::fprintf(stderr, "modelimport: warning: %s\n", w.c_str());
    }
    if (!ok) {
        std::fprintf(stderr, "modelimport: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

#pragma once
// The command line of modelimport.
#include "tools/modelimport/model_import.h"

#include <string>
#include <vector>

namespace modelimport {

extern const char* const USAGE;

enum class Arguments { run, help, wrong };

// The job the arguments (without the program's name) give; `wrong` with
// `error` set for an unknown option, a bad value or missing files.
Arguments parse_arguments(const std::vector<std::string>& args, ImportJob& job, std::string& error);

} // namespace modelimport

#pragma once
// The command line of modelimport, after the shared usage handling has
// answered "--help" and refused unknown options.
#include "tools/modelimport/model_import.h"

#include <span>
#include <string>
#include <vector>

namespace modelimport {

extern const char* const USAGE;
extern const std::span<const char* const> OPTIONS;

// The job the arguments (without the program's name) give; false with
// `error` set for a bad value or missing files.
bool parse_arguments(const std::vector<std::string>& args, ImportJob& job, std::string& error);

} // namespace modelimport

#pragma once
// The model importer: OBJ files in, the files a game loads out:
// "models/NAME.txt" (the mesh model), its skins "models/<pattern><n>.cmt"
// and the meta-model "models/NAME.tmm" under a base directory. One file gives
// a still model of one pose; several give its frames in order and one cycle
// through them.
#include "tools/modelimport/model_build.h"

#include <string>
#include <vector>

namespace modelimport {

constexpr int NAME_MAX_LENGTH = 8;
// Frame numbers of a meta-model travel in 8 bits.
constexpr int MODEL_MAX_FRAMES = 256;

struct ImportJob {
    std::vector<std::string> sources; // OBJ files, one a frame
    std::string base;
    std::string name;
    Placement placement;
    float rate = 10.0f; // frames a second of the cycle
    bool simplify = false; // reduce a mesh beyond the form's limits to fit
};

// The skin name pattern of a model: its name cut to 7 characters and "0",
// the digit a skin's number takes.
std::string skin_pattern(const std::string& name);

// Writes the files; false with `error` (and nothing written) when a source
// cannot be read, the model does not fit the form, or its skins would be the
// files of another model of the base. Changes made to fit go to `warnings`;
// each file written, with what it holds, to `written`.
bool import_model(const ImportJob& job, std::vector<std::string>& warnings, std::vector<std::string>& written,
                  std::string& error);

} // namespace modelimport

#pragma once
// Texture coordinates that repeat an image: a skin does not repeat, so a
// polygon of a material with an image that spans several repeats is cut at
// the whole-repeat lines (u or v a whole number) into pieces that each lie in
// one repeat, which the model's texel coordinates then move back onto the
// skin. The cuts add points (in every frame, at the same place along the
// edge), texture coordinates and normals.
#include "tools/modelimport/model_build.h"
#include "tools/modelimport/obj_mesh.h"

#include <vector>

namespace modelimport {

struct RepeatSplit {
    int polygons = 0; // polygons that spanned repeats
    int split = 0;    // of them, those cut into pieces
};

// Cuts the polygons in the order of the file as long as the model stays
// within the form's limits (or within its count before the cuts, for one
// already beyond them); those left whole are held to the skin's edges later.
// False with `error` when the frames disagree.
bool split_repeats(std::vector<ObjMesh>& frames, const Placement& placement, RepeatSplit& done, std::string& error);

} // namespace modelimport

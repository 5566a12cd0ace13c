#pragma once
// --simplify: a mesh beyond the form's vertices or triangles made to fit by
// collapsing edges (meshoptimizer), the first frame deciding. Corners that
// share a point but differ in texture coordinates, normal, material or
// smoothing group are a seam, which stays; the points kept are the file's
// own, so every frame keeps its shape.
#include "tools/modelimport/model_build.h"
#include "tools/modelimport/obj_mesh.h"

#include <string>
#include <vector>

namespace modelimport {

struct Simplified {
    ModelCounts before;
    ModelCounts after;
    float error = 0.0f;       // the largest move, a share of the model's size
    float error_units = 0.0f; // the same in world units
};

// The frames' polygons as triangles of fewer vertices, within the limits
// when that can be reached. False with `error` when the frames disagree.
bool simplify_mesh(std::vector<ObjMesh>& frames, const Placement& placement, Simplified& done, std::string& error);

// "simplified from 2117 vertices and 3732 triangles to ...".
std::string simplified_text(const Simplified& done);

} // namespace modelimport

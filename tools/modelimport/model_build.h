#pragma once
// From OBJ frames to a mesh model design: one group whose frames are the
// files in order; points turned Z up and scaled; one normal per vertex from
// the engine's table, so a point whose corners need different normals (a hard
// edge) becomes several vertices; points stored 8 bits an axis over each
// frame's box; polygons as fans, turned to the engine's winding (clockwise
// seen from the front); texture coordinates in texels of each face's skin.
#include "tools/modelimport/obj_mesh.h"
#include "tools/models/model_writer.h"

#include <array>
#include <string>
#include <vector>

namespace modelimport {

// What the engine's readers hold.
constexpr int MODEL_MAX_VERTICES = 2048;
constexpr int MODEL_MAX_TRIANGLES = 2048;
constexpr int MODEL_MAX_SKINS = 10;

struct Placement {
    float scale = 1.0f; // world units an OBJ unit
    // Modelling programs' Y up: their +y becomes the engine's +z and their
    // front (+z) the way a heading of 0 faces (+y).
    bool y_up = true;
};

struct SkinSize {
    int width = 0;
    int height = 0;
};

// The design's size and reach over every frame, for its meta-model.
struct ModelExtent {
    std::array<float, 3> half = {}; // half the box's side on each axis
    float radius = 0.0f;            // farthest point from the origin
};

struct ModelCounts {
    int vertices = 0;
    int points = 0; // the OBJ points the polygons use
    int triangles = 0;
};

// The vertices and triangles the frames make; false with `error` when the
// files disagree or name what they lack.
bool model_counts(const std::vector<ObjMesh>& frames, const Placement& placement, ModelCounts& counts,
                  std::string& error);
bool within_limits(const ModelCounts& counts);

// The number of the table's normal nearest the direction (which need not be
// of unit length; a zero vector gives +z).
int nearest_normal(const std::array<float, 3>& direction);

// frames: one mesh or several with the same points and polygons; face_skin:
// the skin of each polygon of the first. False with `error` when the files
// disagree or the model breaks a limit; changes made to fit go to `warnings`.
bool build_design(const std::vector<ObjMesh>& frames, const std::vector<int>& face_skin,
                  const std::vector<SkinSize>& skins, const Placement& placement, tools::ModelDesign& design,
                  ModelExtent& extent, std::vector<std::string>& warnings, std::string& error);

} // namespace modelimport

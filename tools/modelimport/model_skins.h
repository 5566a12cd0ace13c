#pragma once
// A model's skins: one for each material its polygons use, in the order of
// first use (polygons without a material share one). A material's skin is its
// diffuse image, brought to the texture form by the image importer (resized
// to powers of two from 16 to 256, its colours to one palette); a material without an image, or
// whose polygons have no texture coordinates, gets a plain skin of 16 x 16
// texels in its diffuse colour (light grey without a material). Where such
// polygons have points of the file's colours, those are painted into their
// skin instead, and the polygons take texture coordinates on it.
#include "tools/modelimport/model_build.h"
#include "tools/modelimport/obj_mesh.h"
#include "tools/import/image_import.h"

#include <string>
#include <vector>

namespace modelimport {

constexpr int PLAIN_SKIN_SIZE = 16;

struct ModelSkins {
    std::vector<tools::TextureLevels> images;
    std::vector<int> face_skin; // the skin of each polygon
};

// False with `error` for more materials than a model holds skins or an image
// that cannot be read; what was changed to fit goes to `warnings`.
bool make_skins(ObjMesh& mesh, ModelSkins& skins, std::vector<std::string>& warnings, std::string& error);

std::vector<SkinSize> skin_sizes(const ModelSkins& skins);

} // namespace modelimport

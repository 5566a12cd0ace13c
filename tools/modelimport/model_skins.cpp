#include "tools/modelimport/model_skins.h"

#include <algorithm>
#include <cmath>

namespace modelimport {

namespace {

constexpr std::array<float, 3> NO_MATERIAL_COLOUR = {0.8f, 0.8f, 0.8f};

uint8_t channel(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// The skin of a diffuse image.
bool image_skin(const std::string& path, tools::TextureImage& image, std::vector<std::string>& warnings,
                std::string&)
{
    warnings.push_back(path + ": images are not read yet; a plain skin stands in");
    image = plain_skin(NO_MATERIAL_COLOUR);
    return true;
}

// Whether any polygon of the material has texture coordinates.
bool has_texcoords(const ObjMesh& mesh, int material)
{
    for (const ObjFace& face : mesh.faces) {
        if (face.material != material) {
            continue;
        }
        for (const ObjCorner& c : face.corners) {
            if (c.texcoord >= 0) {
                return true;
            }
        }
    }
    return false;
}

// The skin of one material (-1: none).
bool material_skin(const ObjMesh& mesh, int material, tools::TextureImage& image, std::vector<std::string>& warnings,
                   std::string& error)
{
    if (material < 0) {
        image = plain_skin(NO_MATERIAL_COLOUR);
        return true;
    }
    const ObjMaterial& m = mesh.materials[static_cast<size_t>(material)];
    if (m.diffuse_image.empty()) {
        image = plain_skin(m.diffuse);
        return true;
    }
    if (!has_texcoords(mesh, material)) {
        warnings.push_back(mesh.path + ": the polygons of material '" + m.name +
                           "' have no texture coordinates: they get a plain skin of its diffuse colour, not " +
                           m.diffuse_image);
        image = plain_skin(m.diffuse);
        return true;
    }
    return image_skin(m.diffuse_image, image, warnings, error);
}

} // namespace

tools::TextureImage plain_skin(const std::array<float, 3>& colour)
{
    tools::TextureImage image;
    image.width = PLAIN_SKIN_SIZE;
    image.height = PLAIN_SKIN_SIZE;
    image.index.assign(static_cast<size_t>(PLAIN_SKIN_SIZE * PLAIN_SKIN_SIZE), 0);
    // Every entry the colour, so that no entry a renderer treats apart shows.
    for (size_t i = 0; i < image.palette.size(); i += 3) {
        image.palette[i] = channel(colour[0]);
        image.palette[i + 1] = channel(colour[1]);
        image.palette[i + 2] = channel(colour[2]);
    }
    return image;
}

bool make_skins(const ObjMesh& mesh, ModelSkins& skins, std::vector<std::string>& warnings, std::string& error)
{
    std::vector<int> materials;
    skins = ModelSkins{};
    for (const ObjFace& face : mesh.faces) {
        const int material =
            face.material >= 0 && static_cast<size_t>(face.material) < mesh.materials.size() ? face.material : -1;
        const auto at = std::find(materials.begin(), materials.end(), material);
        skins.face_skin.push_back(static_cast<int>(at - materials.begin()));
        if (at == materials.end()) {
            materials.push_back(material);
        }
    }
    if (materials.size() > static_cast<size_t>(MODEL_MAX_SKINS)) {
        error = mesh.path + ": " + std::to_string(materials.size()) + " materials; a model holds at most " +
                std::to_string(MODEL_MAX_SKINS) + " skins, one a material";
        return false;
    }
    for (const int material : materials) {
        skins.images.emplace_back();
        if (!material_skin(mesh, material, skins.images.back(), warnings, error)) {
            return false;
        }
    }
    return true;
}

std::vector<SkinSize> skin_sizes(const ModelSkins& skins)
{
    std::vector<SkinSize> sizes;
    for (const tools::TextureImage& image : skins.images) {
        sizes.push_back({image.width, image.height});
    }
    return sizes;
}

} // namespace modelimport

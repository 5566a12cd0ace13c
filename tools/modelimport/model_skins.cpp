#include "tools/modelimport/model_skins.h"

#include "tools/import/palette_quantise.h"

#include <algorithm>
#include <cmath>

namespace modelimport {

namespace {

constexpr std::array<float, 3> NO_MATERIAL_COLOUR = {0.8f, 0.8f, 0.8f};

uint8_t channel(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// A plain skin of the colour (0..1 a channel).
bool plain_skin(const std::array<float, 3>& colour, tools::TextureLevels& skin, std::string& error)
{
    tools::RgbaImage image;
    image.width = PLAIN_SKIN_SIZE;
    image.height = PLAIN_SKIN_SIZE;
    for (int i = 0; i < PLAIN_SKIN_SIZE * PLAIN_SKIN_SIZE; ++i) {
        image.rgba.insert(image.rgba.end(), {channel(colour[0]), channel(colour[1]), channel(colour[2]), 255});
    }
    tools::ImportedTexture out;
    if (!tools::import_texture(image, {tools::ImageForm::Skin}, out, error)) {
        return false;
    }
    skin = out.levels;
    return true;
}

// The skin of a diffuse image, resized to fit the form.
bool image_skin(const std::string& path, tools::TextureLevels& skin, std::vector<std::string>& warnings,
                std::string& error)
{
    tools::ImportedTexture out;
    tools::ImageImport how;
    how.form = tools::ImageForm::Skin;
    how.resize = true;
    if (!tools::import_texture(path, how, out, error)) {
        error = path + ": " + error;
        return false;
    }
    const tools::ImportReport& r = out.report;
    if (r.resized) {
        warnings.push_back(path + ": resized from " + std::to_string(r.source_width) + " x " +
                           std::to_string(r.source_height) + " to " + std::to_string(out.levels.width) + " x " +
                           std::to_string(out.levels.height) + ": " + tools::size_rule(tools::ImageForm::Skin));
    }
    if (r.colours > tools::PALETTE_ENTRIES) {
        warnings.push_back(path + ": its " + std::to_string(r.colours) + " colours are brought to a palette of " +
                           std::to_string(tools::PALETTE_ENTRIES));
    }
    if (r.alpha_dropped) {
        warnings.push_back(path + ": its transparency is dropped: a skin is opaque");
    }
    skin = out.levels;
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
bool material_skin(const ObjMesh& mesh, int material, tools::TextureLevels& skin,
                   std::vector<std::string>& warnings, std::string& error)
{
    if (material < 0) {
        return plain_skin(NO_MATERIAL_COLOUR, skin, error);
    }
    const ObjMaterial& m = mesh.materials[static_cast<size_t>(material)];
    if (m.diffuse_image.empty()) {
        return plain_skin(m.diffuse, skin, error);
    }
    if (!has_texcoords(mesh, material)) {
        warnings.push_back(mesh.path + ": the polygons of material '" + m.name +
                           "' have no texture coordinates: they get a plain skin of its diffuse colour, not " +
                           m.diffuse_image);
        return plain_skin(m.diffuse, skin, error);
    }
    return image_skin(m.diffuse_image, skin, warnings, error);
}

} // namespace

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
    for (const tools::TextureLevels& image : skins.images) {
        sizes.push_back({image.width, image.height});
    }
    return sizes;
}

} // namespace modelimport

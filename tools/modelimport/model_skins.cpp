/*
 * Builds a model's skins from an OBJ mesh. make_skins groups the polygons by material in order of
 * first use and records each polygon's skin index. It then asks material_skin for each skin, which
 * picks the diffuse image, a plain colour skin, or a skin painted with vertex colours. Painting
 * writes new texture coordinates into the mesh and points the material's polygon corners at them,
 * so the mesh passed in is changed. Every skin passes through tools::import_texture in the Skin
 * form, and skin_sizes reads back the sizes that came out.
 */
#include "tools/modelimport/model_skins.h"

#include "tools/import/palette_quantise.h"

#include <algorithm>
#include <cmath>

namespace modelimport {

namespace {

// Light grey for polygons with no material (index -1).
constexpr std::array<float, 3> NO_MATERIAL_COLOUR = {0.8f, 0.8f, 0.8f};

uint8_t channel(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// A plain skin of the colour (0..1 a channel).
bool plain_skin(const std::array<float, 3>& colour, tools::TextureLevels& skin, std::string& error)
{
    tools::RgbaImage image;
    image.width = PLAIN_SKIN_SIZE;
    image.height = PLAIN_SKIN_SIZE;
    // Four bytes a texel in RGBA order, alpha always opaque, for all 16 x 16 texels.
    for (int i = 0; i < PLAIN_SKIN_SIZE * PLAIN_SKIN_SIZE; ++i) {
        image.rgba.insert(image.rgba.end(), {channel(colour[0]), channel(colour[1]), channel(colour[2]), 255});
    }
    tools::ImportedTexture out;
    // The plain image goes through the same importer as a file image, so it comes out in the skin
    // form with its levels; the importer's error is passed up unchanged.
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
    // With resizing on, an image of a size the form rejects is scaled instead of refused, and the
    // change is reported below.
    how.resize = true;
    if (!tools::import_texture(path, how, out, error)) {
        // The importer's message gets the image path in front, so a model of several materials
        // names the image that failed.
        error = path + ": " + error;
        return false;
    }
    const tools::ImportReport& r = out.report;
    if (r.resized) {
        warnings.push_back(path + ": resized from " + std::to_string(r.source_width) + " x " +
                           std::to_string(r.source_height) + " to " + std::to_string(out.levels.width) + " x " +
                           std::to_string(out.levels.height) + ": " + tools::size_rule(tools::ImageForm::Skin));
    }
    // The importer has already merged the colours; this only reports that it did.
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
    // Matches the face's own material number exactly, so -1 finds only faces stored with -1.
    for (const ObjFace& face : mesh.faces) {
        if (face.material != material) {
            continue;
        }
        for (const ObjCorner& c : face.corners) {
            // A texcoord index of -1 means the corner has none; one corner with coordinates is
            // enough.
            if (c.texcoord >= 0) {
                return true;
            }
        }
    }
    return false;
}

// Whether any polygon of the material has a point of the file's colour.
bool has_colours(const ObjMesh& mesh, int material)
{
    for (const ObjFace& face : mesh.faces) {
        if (face.material != material) {
            continue;
        }
        for (const ObjCorner& c : face.corners) {
            // coloured can be shorter than positions, so a point past its end counts as having no
            // file colour.
            if (static_cast<size_t>(c.position) < mesh.coloured.size() && mesh.coloured[static_cast<size_t>(c.position)]) {
                return true;
            }
        }
    }
    return false;
}

// The largest skin side, and the smallest cell a polygon is painted in.
constexpr int BAKED_MAX_SIDE = 256;
// A cell is at least 2 and at most 32 texels wide, and the grid is at most 256 wide, so at most
// 128 x 128 = 16384 polygons fit.
constexpr int BAKED_MIN_CELL = 2;
constexpr int BAKED_MAX_CELL = 32;

// The polygons of the material painted into a skin of their own, each in a
// cell as a regular polygon whose corners take its points' colours and whose
// inside blends them as the model's drawing blends texture coordinates; the
// corners take the texture coordinates of their places in the cell.
bool baked_skin(ObjMesh& mesh, int material, const std::array<float, 3>& base, tools::TextureLevels& skin,
                std::vector<std::string>& warnings, std::string& error)
{
    // Indices of the material's polygons; their order fixes their cells.
    std::vector<size_t> faces;
    for (size_t f = 0; f < mesh.faces.size(); ++f) {
        if (mesh.faces[f].material == material) {
            faces.push_back(f);
        }
    }
    // Callers reach here only after has_colours found a matching polygon, so faces is not empty
    // and across is at least 1. Ten polygons give across = 4, a 4 x 4 grid with 6 cells unused.
    const int across = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(faces.size()))));
    // One polygon gives a cell of min(32, 256) = 32; 100 polygons give across 10 and a cell of 25.
    const int cell = std::min(BAKED_MAX_CELL, BAKED_MAX_SIDE / across);
    if (cell < BAKED_MIN_CELL) {
        // False with error left empty tells colour_skin there were too many polygons, not that
        // something failed.
        return false;
    }
    int side = PLAIN_SKIN_SIZE;
    // The side starts at 16 and doubles up to the first power of two that holds the grid: 10
    // polygons fill 4 x 32 = 128, so the side is 128. 100 polygons fill 250, so it is 256.
    while (side < across * cell) {
        side *= 2;
    }
    std::vector<std::array<float, 3>> texels(static_cast<size_t>(side) * side, {0.0f, 0.0f, 0.0f});
    // The mean of every corner colour, used below for texels outside any used cell.
    std::array<float, 3> mean = {0.0f, 0.0f, 0.0f};
    size_t corners = 0;
    for (size_t j = 0; j < faces.size(); ++j) {
        ObjFace& face = mesh.faces[faces[j]];
        const size_t k = face.corners.size();
        // Cell j lies at column j % across and row j / across; cx and cy are its centre in texels.
        const float cx = static_cast<float>((static_cast<int>(j) % across) * cell) + 0.5f * static_cast<float>(cell);
        const float cy = static_cast<float>((static_cast<int>(j) / across) * cell) + 0.5f * static_cast<float>(cell);
        // The quarter texel less keeps corners off the cell's edge, so sampling does not reach
        // into a neighbour's cell.
        const float radius = 0.5f * static_cast<float>(cell) - 0.25f;
        std::vector<std::array<float, 2>> at;
        std::vector<std::array<float, 3>> colour;
        for (size_t c = 0; c < k; ++c) {
            // Corners are spaced evenly around the circle, whatever the polygon's real shape.
            const float angle = 6.2831853f * static_cast<float>(c) / static_cast<float>(k);
            at.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle)});
            const size_t p = static_cast<size_t>(face.corners[c].position);
            // A corner whose point has no file colour takes the material's diffuse (or the grey)
            // colour.
            colour.push_back(p < mesh.coloured.size() && mesh.coloured[p] ? mesh.colours[p] : base);
            for (int i = 0; i < 3; ++i) {
                mean[i] += colour.back()[i];
            }
            ++corners;
            // Replaces whatever texture coordinate the corner had with a new one appended to the
            // mesh.
            face.corners[c].texcoord = static_cast<int>(mesh.texcoords.size());
            // V counts up from the bottom of the image while rows count down from the top, hence 1
            // minus.
            mesh.texcoords.push_back({at.back()[0] / static_cast<float>(side), 1.0f - at.back()[1] / static_cast<float>(side)});
        }
        // Each texel of the cell takes the blend of the fan's triangle that holds
        // its centre best, its weights held to that triangle.
        const int x0 = static_cast<int>(cx - 0.5f * static_cast<float>(cell));
        const int y0 = static_cast<int>(cy - 0.5f * static_cast<float>(cell));
        // Walks every texel of the polygon's cell.
        for (int y = y0; y < y0 + cell; ++y) {
            for (int x = x0; x < x0 + cell; ++x) {
                const float px = static_cast<float>(x) + 0.5f;
                const float py = static_cast<float>(y) + 0.5f;
                // The triangle holding a point gives all three weights at least 0, others give one
                // negative, so keeping the largest least weight picks the holding triangle or the
                // nearest one.
                float best = -1e30f;
                // If every fan triangle is degenerate, the texel keeps the first corner's colour.
                std::array<float, 3> blend = colour[0];
                // Fan triangles are (0, i, i+1): a polygon of k corners gives k - 2 of them.
                for (size_t i = 1; i + 1 < k; ++i) {
                    const auto& a = at[0];
                    const auto& b = at[i];
                    const auto& c = at[i + 1];
                    // d is twice the signed area; a near-zero d marks a degenerate triangle that
                    // would divide by zero.
                    const float d = (b[1] - c[1]) * (a[0] - c[0]) + (c[0] - b[0]) * (a[1] - c[1]);
                    if (std::fabs(d) < 1e-12f) {
                        continue;
                    }
                    float w[3];
                    // Barycentric weights of the texel centre against corners a, b, c.
                    w[0] = ((b[1] - c[1]) * (px - c[0]) + (c[0] - b[0]) * (py - c[1])) / d;
                    w[1] = ((c[1] - a[1]) * (px - c[0]) + (a[0] - c[0]) * (py - c[1])) / d;
                    w[2] = 1.0f - w[0] - w[1];
                    const float least = std::min({w[0], w[1], w[2]});
                    if (least <= best) {
                        continue;
                    }
                    best = least;
                    float sum = 0.0f;
                    for (float& v : w) {
                        // Negative weights are cut to 0 and the rest renormalised by their sum, so
                        // a texel outside the fan, in the cell's corners, takes a blend from the
                        // nearest edge.
                        v = std::max(v, 0.0f);
                        sum += v;
                    }
                    for (int ch = 0; ch < 3; ++ch) {
                        blend[ch] = (w[0] * colour[0][ch] + w[1] * colour[i][ch] + w[2] * colour[i + 1][ch]) / sum;
                    }
                }
                texels[static_cast<size_t>(y) * side + x] = blend;
            }
        }
    }
    for (float& v : mean) {
        // Taking at least 1 keeps the division defined.
        v /= static_cast<float>(std::max<size_t>(corners, 1));
    }
    tools::RgbaImage image;
    image.width = side;
    image.height = side;
    const int used = static_cast<int>(faces.size());
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // A texel is painted only inside the grid and in a used cell: with 10 polygons and
            // across 4, the cell at row 2, column 2 has index 10, which is unused, so it takes the
            // mean.
            const bool painted = x < across * cell && y < across * cell && (y / cell) * across + x / cell < used;
            const auto& c = painted ? texels[static_cast<size_t>(y) * side + x] : mean;
            image.rgba.insert(image.rgba.end(), {channel(c[0]), channel(c[1]), channel(c[2]), 255});
        }
    }
    tools::ImportedTexture out;
    if (!tools::import_texture(image, {tools::ImageForm::Skin}, out, error)) {
        return false;
    }
    skin = out.levels;
    // Reported as a warning because the polygons' texture coordinates were replaced.
    warnings.push_back(mesh.path + ": the vertex colours of " + std::to_string(faces.size()) + (faces.size() == 1 ? " polygon" : " polygons") +
                       (material < 0 ? " without a material" : " of material '" +
                                                                   mesh.materials[static_cast<size_t>(material)].name + "'") +
                       " are painted into their skin, " + std::to_string(side) + " x " + std::to_string(side));
    return true;
}

// A plain skin, or one painted with the vertex colours of the material's polygons.
bool colour_skin(ObjMesh& mesh, int material, const std::array<float, 3>& colour, tools::TextureLevels& skin,
                 std::vector<std::string>& warnings, std::string& error)
{
    if (has_colours(mesh, material)) {
        // Cleared so that a false with an empty error can be told apart from an importer failure.
        error.clear();
        if (baked_skin(mesh, material, colour, skin, warnings, error)) {
            return true;
        }
        // An import failure while painting stops here; too many polygons falls through to the
        // plain skin.
        if (!error.empty()) {
            return false;
        }
        warnings.push_back(mesh.path + ": the vertex colours are dropped: too many polygons to paint into a skin");
    }
    return plain_skin(colour, skin, error);
}

// The skin of one material (-1: none).
bool material_skin(ObjMesh& mesh, int material, tools::TextureLevels& skin, std::vector<std::string>& warnings,
                   std::string& error)
{
    if (material < 0) {
        return colour_skin(mesh, material, NO_MATERIAL_COLOUR, skin, warnings, error);
    }
    const ObjMaterial& m = mesh.materials[static_cast<size_t>(material)];
    if (m.diffuse_image.empty()) {
        return colour_skin(mesh, material, m.diffuse, skin, warnings, error);
    }
    // An image without texture coordinates could not be mapped, so the diffuse colour (or painted
    // vertex colours) stands in.
    if (!has_texcoords(mesh, material)) {
        warnings.push_back(mesh.path + ": the polygons of material '" + m.name +
                           "' have no texture coordinates: they get a plain skin of its diffuse colour, not " +
                           m.diffuse_image);
        return colour_skin(mesh, material, m.diffuse, skin, warnings, error);
    }
    // When there is an image and coordinates, the image wins over vertex colours.
    if (has_colours(mesh, material)) {
        warnings.push_back(mesh.path + ": the vertex colours of the polygons of material '" + m.name +
                           "' are dropped: its skin is its image, " + m.diffuse_image);
    }
    return image_skin(m.diffuse_image, skin, warnings, error);
}

} // namespace

bool make_skins(ObjMesh& mesh, ModelSkins& skins, std::vector<std::string>& warnings, std::string& error)
{
    std::vector<int> materials;
    // Starts from empty so a reused ModelSkins does not keep earlier entries.
    skins = ModelSkins{};
    for (const ObjFace& face : mesh.faces) {
        // Material numbers outside the read materials count as -1 and share the skin of polygons
        // without one.
        const int material =
            face.material >= 0 && static_cast<size_t>(face.material) < mesh.materials.size() ? face.material : -1;
        const auto at = std::find(materials.begin(), materials.end(), material);
        // The skin index is the material's place in first-use order: materials 3, -1, 3, 5 give
        // face_skin 0, 1, 0, 2.
        skins.face_skin.push_back(static_cast<int>(at - materials.begin()));
        if (at == materials.end()) {
            materials.push_back(material);
        }
    }
    // Checked before any skin is built, so no image is read for a model that cannot hold its
    // materials.
    if (materials.size() > static_cast<size_t>(MODEL_MAX_SKINS)) {
        error = mesh.path + ": " + std::to_string(materials.size()) + " materials; a model holds at most " +
                std::to_string(MODEL_MAX_SKINS) + " skins, one a material: join materials in the modelling " +
                "program (bake their textures into one image), or save the model as several OBJ files of " +
                std::to_string(MODEL_MAX_SKINS) + " materials at most and import each as a model";
        return false;
    }
    // Skins are built in the same order, so images[i] is the skin face_skin value i refers to.
    for (const int material : materials) {
        skins.images.emplace_back();
        if (!material_skin(mesh, material, skins.images.back(), warnings, error)) {
            return false;
        }
    }
    return true;
}

// One size per skin, in the order of images.
std::vector<SkinSize> skin_sizes(const ModelSkins& skins)
{
    std::vector<SkinSize> sizes;
    for (const tools::TextureLevels& image : skins.images) {
        sizes.push_back({image.width, image.height});
    }
    return sizes;
}

} // namespace modelimport

#include "tools/modelimport/obj_mesh.h"

#include <tiny_obj_loader.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>

namespace modelimport {

namespace {

// The text between `before` and `after` in the line, when it has both.
std::optional<std::string> between(const std::string& line, const std::string& before, const std::string& after)
{
    if (line.rfind(before, 0) != 0) {
        return std::nullopt;
    }
    const size_t end = line.find(after, before.size());
    return end == std::string::npos ? std::nullopt : std::optional(line.substr(before.size(), end - before.size()));
}

// The library's notes, one a line, each once; those of a material file or a
// material it cannot find said in this tool's words, with what the polygons
// then wear.
void add_lines(const std::string& path, const std::string& text, std::vector<std::string>& out)
{
    static const std::string PLAIN = ": polygons without a material get a plain light grey skin";
    std::istringstream in(text);
    std::vector<std::string> seen;
    for (std::string line; std::getline(in, line);) {
        std::string said = line;
        if (const auto file = between(line, "Material file [ ", " ] not found in a path")) {
            said = "no material file '" + *file + "' beside it" + PLAIN;
        } else if (const auto material = between(line, "material [ '", "' ] not found in .mtl")) {
            said = "no material file of it defines the material '" + *material + "'" + PLAIN;
        } else if (line.rfind("Failed to load material file(s).", 0) == 0) {
            continue; // the file was named in the line before
        }
        if (!said.empty() && std::find(seen.begin(), seen.end(), said) == seen.end()) {
            seen.push_back(said);
            out.push_back(path + ": " + said);
        }
    }
}

} // namespace

bool read_obj(const std::string& path, ObjMesh& mesh, std::vector<std::string>& warnings, std::string& error)
{
    tinyobj::ObjReaderConfig config;
    config.triangulate = false;
    config.vertex_color = false;
    tinyobj::ObjReader reader;
    if (!std::filesystem::is_regular_file(path)) {
        error = path + ": no such file";
        return false;
    }
    const bool read = reader.ParseFromFile(path, config);
    add_lines(path, reader.Warning(), warnings);
    if (!read || !reader.Valid()) {
        error = path + ": not a model that can be read" + (reader.Error().empty() ? "" : ": " + reader.Error());
        while (!error.empty() && error.back() == '\n') {
            error.pop_back();
        }
        return false;
    }
    mesh = ObjMesh{};
    mesh.path = path;
    const tinyobj::attrib_t& a = reader.GetAttrib();
    for (size_t i = 0; i + 2 < a.vertices.size(); i += 3) {
        mesh.positions.push_back({a.vertices[i], a.vertices[i + 1], a.vertices[i + 2]});
    }
    for (size_t i = 0; i + 2 < a.normals.size(); i += 3) {
        mesh.normals.push_back({a.normals[i], a.normals[i + 1], a.normals[i + 2]});
    }
    for (size_t i = 0; i + 1 < a.texcoords.size(); i += 2) {
        mesh.texcoords.push_back({a.texcoords[i], a.texcoords[i + 1]});
    }
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    for (const tinyobj::material_t& m : reader.GetMaterials()) {
        ObjMaterial material;
        material.name = m.name;
        material.diffuse = {m.diffuse[0], m.diffuse[1], m.diffuse[2]};
        if (!m.diffuse_texname.empty()) {
            // Image paths in a material file are relative to the model's folder.
            material.diffuse_image = (folder / m.diffuse_texname).string();
        }
        mesh.materials.push_back(material);
    }
    for (const tinyobj::shape_t& shape : reader.GetShapes()) {
        const tinyobj::mesh_t& m = shape.mesh;
        size_t next = 0;
        for (size_t f = 0; f < m.num_face_vertices.size(); ++f) {
            ObjFace face;
            face.material = f < m.material_ids.size() ? m.material_ids[f] : -1;
            face.smoothing = f < m.smoothing_group_ids.size() ? m.smoothing_group_ids[f] : 0;
            for (unsigned c = 0; c < m.num_face_vertices[f] && next < m.indices.size(); ++c, ++next) {
                const tinyobj::index_t& i = m.indices[next];
                face.corners.push_back({i.vertex_index, i.texcoord_index, i.normal_index});
            }
            if (face.corners.size() >= 3) {
                mesh.faces.push_back(face);
            }
        }
    }
    if (mesh.faces.empty()) {
        error = path + ": holds no polygon";
        return false;
    }
    return true;
}

} // namespace modelimport

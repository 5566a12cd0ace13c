#include "tools/modelimport/obj_mesh.h"

#include "tools/modelimport/obj_text.h"

#include <tiny_obj_loader.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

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
        std::string said = path + ": " + line;
        if (const auto file = between(line, "Material file [ ", " ] not found in a path")) {
            said = path + ": no material file '" + *file + "' beside it" + PLAIN;
        } else if (const auto material = between(line, "material [ '", "' ] not found in .mtl")) {
            said = path + ": no material file of it defines the material '" + name_as_given(*material) + "'" + PLAIN;
        } else if (const auto number = between(line + "\n", "Empty group name. line: ", "\n")) {
            said = path + ", line " + *number + ": a group (g) without a name";
        } else if (line.rfind("Failed to load material file(s).", 0) == 0 ||
                   line.rfind("Degenerated face found", 0) == 0 || line.find_first_not_of(" .") == std::string::npos) {
            continue; // named before, or said with its line by read_obj_text, or no words
        } else if (line.rfind("'", 0) != 0) {
            said = path + ": the OBJ reader says: " + line;
        }
        if (std::find(seen.begin(), seen.end(), said) == seen.end()) {
            seen.push_back(said);
            out.push_back(said);
        }
    }
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The entry of the folder named `name` ignoring letter case, or empty.
std::filesystem::path named_alike(const std::filesystem::path& folder, const std::filesystem::path& name)
{
    const std::string wanted = lower(name.string());
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
        if (lower(entry.path().filename().string()) == wanted) {
            return entry.path();
        }
    }
    return {};
}

// The name a material file gives an image, as a path beside the model: "\\"
// is a folder separator as on Windows, and when no file has the exact name, one
// whose name differs only in letter case is taken, with a note; a path of
// another machine, which has none, its last name from `elsewhere`.
std::string image_path(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& elsewhere,
                       const std::string& given, std::vector<std::string>& warnings)
{
    std::string name = given;
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::filesystem::path exact = (folder / name).lexically_normal();
    std::error_code failed;
    if (std::filesystem::exists(exact, failed)) {
        return exact.string();
    }
    std::filesystem::path found = folder.empty() ? "." : folder;
    for (const std::filesystem::path& part : std::filesystem::path(name).relative_path()) {
        if (part == "." || part == "..") {
            found /= part;
            continue;
        }
        const std::filesystem::path match = named_alike(found, part);
        if (match.empty()) {
            found.clear();
            break;
        }
        found = match;
    }
    if (!found.empty()) {
        found = found.lexically_normal();
        warnings.push_back(exact.string() + ": no such file; took " + found.string() +
                           ", whose name differs only in letter case");
        return found.string();
    }
    // A path of the machine the model was made on ("C:\Users\...\crate.png",
    // "/home/artist/crate.png"): its last name beside a material file or the model.
    const std::filesystem::path last = std::filesystem::path(name).filename();
    for (const std::filesystem::path& beside : elsewhere) {
        if (const std::filesystem::path match = named_alike(beside.empty() ? "." : beside, last); !match.empty()) {
            warnings.push_back("the image '" + given + "' is not on this machine; took " +
                               match.lexically_normal().string() + ", of its last name");
            return match.lexically_normal().string();
        }
    }
    return exact.string();
}

// The model's material files, looked for beside it as the reader's own
// looker does, but read only when they are files: a device or a pipe would be
// read without end. Its folder's name is taken whole, ':' and all.
class MaterialFiles : public tinyobj::MaterialReader {
public:
    explicit MaterialFiles(std::string folder) : folder_(std::move(folder)) {}

    bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* ids, std::string* notes, std::string* failure) override
    {
        const std::string path = folder_.empty() || folder_.back() == '/' ? folder_ + name : folder_ + "/" + name;
        std::error_code failed;
        if (!std::filesystem::exists(path, failed)) {
            // In the reader's words, which add_lines says in ours.
            *notes += "Material file [ " + name + " ] not found in a path : " + folder_ + "\n";
            return false;
        }
        std::string text;
        std::string fault;
        if (!tools::read_input(path, MTL_FILE, text, fault)) {
            *notes += tools::quoted(path, fault) + ": its materials are not read\n";
            return false;
        }
        std::istringstream lines(text);
        std::string named;
        for (std::string line; std::getline(lines, line);) {
            named += whole_name_line(line, "newmtl") + "\n";
        }
        std::istringstream in(named);
        tinyobj::LoadMtl(ids, materials, &in, notes, failure);
        folders_.push_back(std::filesystem::path(path).parent_path());
        return true;
    }

    // The folders of the material files read, where their images are looked for.
    const std::vector<std::filesystem::path>& folders() const { return folders_; }

private:
    std::string folder_;
    std::vector<std::filesystem::path> folders_;
};

// A polygon of more corners than the reader counts came as a triangle of its
// first three: it takes its corners as read from its line.
bool take_long_polygons(const std::string& path, const ObjText& text, ObjMesh& mesh, std::string& error)
{
    if (text.long_polygons.empty()) {
        return true;
    }
    if (mesh.faces.size() != text.polygons) {
        error = path + ", line " + std::to_string(text.long_polygons[0].line) + ": a polygon of " +
                std::to_string(text.long_polygons[0].corners.size()) + " corners can't be read here; cut it up";
        return false;
    }
    for (const LongPolygon& p : text.long_polygons) {
        mesh.faces[p.face].corners = p.corners;
    }
    return true;
}

// The reader takes some words for numbers otherwise than the text's check
// ("0e99999" it reads as no number): what it read must be finite as well.
bool finite_values(const std::string& path, const std::vector<tinyobj::real_t>& values, size_t per_line,
                   const std::vector<int>& lines, std::string& error)
{
    for (size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) {
            const size_t at = i / per_line;
            error = path + (at < lines.size() ? ", line " + std::to_string(lines[at]) : std::string()) +
                    ": a coordinate reads as no finite number; a coordinate must be one";
            return false;
        }
    }
    return true;
}

} // namespace

bool read_obj(const std::string& path, ObjMesh& mesh, std::vector<std::string>& warnings, std::string& error)
{
    ObjText text;
    if (!read_obj_text(path, text, error)) {
        return false;
    }
    if (!text.encoding.empty()) {
        warnings.push_back(path + ": read as " + text.encoding + " text");
    }
    warnings.insert(warnings.end(), text.notes.begin(), text.notes.end());
    if (text.line_elements + text.point_elements > 0) {
        const auto counted = [](size_t n, const char* one, const char* many) {
            return std::to_string(n) + " " + (n == 1 ? one : many);
        };
        warnings.push_back(path + ": " + counted(text.line_elements, "line (l)", "lines (l)") + " and " +
                           counted(text.point_elements, "point (p)", "points (p)") +
                           " are left out: a model is made of its polygons (f)");
    }
    // Material files are looked for beside the model.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    MaterialFiles materials(folder.string());
    std::istringstream stream(text.text);
    tinyobj::attrib_t a;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> read_materials;
    std::string notes;
    std::string failure;
    const bool read = tinyobj::LoadObj(&a, &shapes, &read_materials, &notes, &failure, &stream, &materials, false, false);
    add_lines(path, notes, warnings);
    if (!read) {
        error = path + ": not a model that can be read" + (failure.empty() ? "" : ": " + failure);
        while (!error.empty() && error.back() == '\n') {
            error.pop_back();
        }
        return false;
    }
    if (!finite_values(path, a.vertices, 3, text.lines[0], error) ||
        !finite_values(path, a.texcoords, 2, text.lines[1], error) ||
        !finite_values(path, a.normals, 3, text.lines[2], error)) {
        return false;
    }
    mesh = ObjMesh{};
    mesh.path = path;
    for (size_t i = 0; i + 2 < a.vertices.size(); i += 3) {
        mesh.positions.push_back({a.vertices[i], a.vertices[i + 1], a.vertices[i + 2]});
    }
    for (size_t i = 0; i + 2 < a.normals.size(); i += 3) {
        mesh.normals.push_back({a.normals[i], a.normals[i + 1], a.normals[i + 2]});
    }
    for (size_t i = 0; i + 1 < a.texcoords.size(); i += 2) {
        mesh.texcoords.push_back({a.texcoords[i], a.texcoords[i + 1]});
    }
    std::vector<std::filesystem::path> elsewhere = materials.folders();
    elsewhere.push_back(folder);
    for (const tinyobj::material_t& m : read_materials) {
        ObjMaterial material;
        material.name = name_as_given(m.name);
        material.diffuse = {m.diffuse[0], m.diffuse[1], m.diffuse[2]};
        if (!m.diffuse_texname.empty()) {
            material.diffuse_image = image_path(folder, elsewhere, m.diffuse_texname, warnings);
        }
        mesh.materials.push_back(material);
    }
    for (const tinyobj::shape_t& shape : shapes) {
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
    if (!take_long_polygons(path, text, mesh, error)) {
        return false;
    }
    mesh.colours = text.colours;
    mesh.coloured = text.coloured;
    if (mesh.faces.empty()) {
        error = path + ": holds no polygon";
        return false;
    }
    return true;
}

} // namespace modelimport

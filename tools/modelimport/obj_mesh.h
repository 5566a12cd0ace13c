#pragma once
// An OBJ file as the importer needs it: points, normals and texture
// coordinates as the file gives them, polygons with their corners, material
// and smoothing group, and the materials' diffuse colours and images. Read
// through tinyobjloader; polygons are kept whole, not cut into triangles.
#include <array>
#include <string>
#include <vector>

namespace modelimport {

struct ObjCorner {
    int position = -1;
    int texcoord = -1; // -1: none
    int normal = -1;   // -1: none
};

struct ObjFace {
    std::vector<ObjCorner> corners;
    int material = -1;      // -1: none
    unsigned smoothing = 0; // 0: flat
};

struct ObjMaterial {
    std::string name;
    std::array<float, 3> diffuse = {0.8f, 0.8f, 0.8f}; // 0..1
    std::string diffuse_image;                          // a path, empty for none
};

struct ObjMesh {
    std::string path;
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> texcoords;
    std::vector<ObjFace> faces;
    std::vector<ObjMaterial> materials;
    // The colours `v x y z r g b` lines give (0..1), one a point; `coloured`
    // says which points' lines gave one.
    std::vector<std::array<float, 3>> colours;
    std::vector<bool> coloured;
};

// False with `error` set when the file cannot be read, is no OBJ text or
// holds no polygon; what the library noted about the file, and an image
// taken under a name that differs in letter case, go to `warnings`.
bool read_obj(const std::string& path, ObjMesh& mesh, std::vector<std::string>& warnings, std::string& error);

} // namespace modelimport

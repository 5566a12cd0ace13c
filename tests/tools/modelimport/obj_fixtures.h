#pragma once
// OBJ models written inline for the importer's tests.
#include <array>
#include <cmath>
#include <string>
#include <vector>

using Vec = std::array<float, 3>;

// A cube of side 2 about the origin, each face counter-clockwise seen from
// outside as modelling programs save: points 1-8, faces -z, +z, -y, +x, +y, -x.
inline constexpr int CUBE_FACES[6][4] = {{1, 4, 3, 2}, {5, 6, 7, 8}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 4, 8, 7}, {4, 1, 5, 8}};

struct CubeStyle {
    bool texcoords = false;
    bool smooth = false;
    std::vector<std::string> materials; // one a face, in turn; empty: none
};

inline std::string cube_obj(const CubeStyle& style)
{
    std::string obj = style.materials.empty() ? "" : "mtllib m.mtl\n";
    for (int i = 0; i < 8; ++i) {
        const int corner = i % 4; // -1 -1, 1 -1, 1 1, -1 1
        obj += "v " + std::to_string(corner == 1 || corner == 2 ? 1 : -1) + " " + std::to_string(corner >= 2 ? 1 : -1) +
               " " + std::to_string(i >= 4 ? 1 : -1) + "\n";
    }
    obj += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    obj += style.smooth ? "s 1\n" : "";
    for (int f = 0; f < 6; ++f) {
        if (!style.materials.empty()) {
            obj += "usemtl " + style.materials[static_cast<size_t>(f) % style.materials.size()] + "\n";
        }
        obj += "f";
        for (int c = 0; c < 4; ++c) {
            obj += " " + std::to_string(CUBE_FACES[f][c]) + (style.texcoords ? "/" + std::to_string(c + 1) : "");
        }
        obj += "\n";
    }
    return obj;
}

inline std::string materials_mtl(int count)
{
    std::string mtl;
    for (int i = 0; i < count; ++i) {
        mtl += "newmtl m" + std::to_string(i) + "\nKd " + std::to_string(i % 2) + " 0.5 " + std::to_string(i / 10) +
               "\n";
    }
    return mtl;
}

// A triangle of three points, counter-clockwise seen from the front.
inline std::string triangle_obj(const Vec& a, const Vec& b, const Vec& c, const std::string& extra = "")
{
    std::string obj;
    for (const Vec& p : {a, b, c}) {
        obj += "v " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "\n";
    }
    return obj + extra + (extra.find("f ") == std::string::npos ? "f 1 2 3\n" : "");
}

// A sphere of `segments` x `rings` quads (triangles at the poles) with a
// texture seam where u goes from 1 back to 0: its points there are given
// twice, with their texture coordinates. One smoothing group.
inline std::string seamed_sphere_obj(int segments, int rings, float radius = 1.0f)
{
    std::string obj = "s 1\n";
    for (int r = 0; r <= rings; ++r) {
        const double th = M_PI * r / rings;
        for (int s = 0; s <= segments; ++s) {
            const double ph = 2.0 * M_PI * s / segments;
            obj += "v " + std::to_string(radius * std::sin(th) * std::cos(ph)) + " " +
                   std::to_string(radius * std::cos(th)) + " " + std::to_string(radius * std::sin(th) * std::sin(ph)) +
                   "\nvt " + std::to_string(static_cast<double>(s) / segments) + " " +
                   std::to_string(1.0 - static_cast<double>(r) / rings) + "\n";
        }
    }
    const int w = segments + 1;
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            const int a = r * w + s + 1;
            const std::string sa = std::to_string(a), sb = std::to_string(a + 1), sc = std::to_string(a + w),
                              sd = std::to_string(a + w + 1);
            if (r > 0) {
                obj += "f " + sa + "/" + sa + " " + sc + "/" + sc + " " + sb + "/" + sb + "\n";
            }
            if (r + 1 < rings) {
                obj += "f " + sb + "/" + sb + " " + sc + "/" + sc + " " + sd + "/" + sd + "\n";
            }
        }
    }
    return obj;
}

#pragma once
// Brushes for the compiler's tests, as an editor would give them: boxes, and
// any convex shape from the outward planes of its faces.
#include "tools/mapgen/level_model.h"

#include <cmath>
#include <vector>

namespace mapgen_test {

using mapgen::Vec3;

inline mapgen::LevelFace face_on(const Vec3& normal, double dist, int texture = 0)
{
    const double len = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    mapgen::LevelFace f;
    f.plane.normal = {normal[0] / len, normal[1] / len, normal[2] / len};
    f.plane.dist = dist / len;
    f.texture = texture;
    // One texel a unit along the two axes the face is least along.
    const double ax = std::fabs(f.plane.normal[0]);
    const double ay = std::fabs(f.plane.normal[1]);
    const double az = std::fabs(f.plane.normal[2]);
    if (az >= ax && az >= ay) {
        f.axes.s_axis = {1, 0, 0};
        f.axes.t_axis = {0, -1, 0};
    } else if (ax >= ay) {
        f.axes.s_axis = {0, 1, 0};
        f.axes.t_axis = {0, 0, -1};
    } else {
        f.axes.s_axis = {1, 0, 0};
        f.axes.t_axis = {0, 0, -1};
    }
    return f;
}

// The brush from outward planes given as (normal, distance of the plane
// along the unnormalised normal).
inline mapgen::LevelBrush brush_of(const std::vector<std::pair<Vec3, double>>& planes, int line = 1,
                                   mapgen::BrushRole role = mapgen::BrushRole::STRUCTURAL, int texture = 0)
{
    mapgen::LevelBrush b;
    b.role = role;
    b.line = line;
    int face_line = line;
    for (const auto& p : planes) {
        b.faces.push_back(face_on(p.first, p.second, texture));
        b.faces.back().line = ++face_line;
    }
    return b;
}

inline mapgen::LevelBrush box_brush(const Vec3& lo, const Vec3& hi, int line = 1,
                                    mapgen::BrushRole role = mapgen::BrushRole::STRUCTURAL, int texture = 0)
{
    return brush_of({{{1, 0, 0}, hi[0]},
                     {{-1, 0, 0}, -lo[0]},
                     {{0, 1, 0}, hi[1]},
                     {{0, -1, 0}, -lo[1]},
                     {{0, 0, 1}, hi[2]},
                     {{0, 0, -1}, -lo[2]}},
                    line, role, texture);
}

// A faceted ball: `faces` planes touching the sphere at points spread
// evenly over it (a spiral from pole to pole), as makers shape round things.
inline std::vector<std::pair<Vec3, double>> ball_planes(size_t faces, const Vec3& centre, double radius)
{
    std::vector<std::pair<Vec3, double>> planes;
    const double turn = M_PI * (3.0 - std::sqrt(5.0));
    for (size_t i = 0; i < faces; ++i) {
        const double z = 1.0 - 2.0 * (static_cast<double>(i) + 0.5) / static_cast<double>(faces);
        const double r = std::sqrt(1.0 - z * z);
        const double a = turn * static_cast<double>(i);
        const Vec3 n{r * std::cos(a), r * std::sin(a), z};
        planes.push_back({n, n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2] + radius});
    }
    return planes;
}

} // namespace mapgen_test

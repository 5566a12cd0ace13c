#pragma once
// Levels built in code: brushes from boxes or planes, and drawn polygons of
// any direction with their texture mapping, for the passes that need a
// SurfaceMap before the compiler makes one.
#include "brush_fixture.h"
#include "tools/mapgen/level_model.h"
#include "tools/mapgen/faces/surface_map.h"

#include <cmath>
#include <vector>

namespace level_fixture {

using mapgen::Vec3;

inline Vec3 unit(const Vec3& v)
{
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / l, v[1] / l, v[2] / l};
}

inline mapgen::LevelBrush box(const Vec3& lo, const Vec3& hi, mapgen::BrushRole role = mapgen::BrushRole::STRUCTURAL)
{
    return mapgen_test::box_brush(lo, hi, 1, role);
}

// A wedge over lo..hi rising along +x from lo.z to hi.z: a ramp's solid.
inline mapgen::LevelBrush wedge(const Vec3& lo, const Vec3& hi)
{
    const double run = hi[0] - lo[0];
    const double rise = hi[2] - lo[2];
    return mapgen_test::brush_of({{{-rise, 0, run}, -rise * lo[0] + run * lo[2]},
                                  {{1, 0, 0}, hi[0]},
                                  {{0, 1, 0}, hi[1]},
                                  {{0, -1, 0}, -lo[1]},
                                  {{0, 0, -1}, -lo[2]}});
}

// Adds a drawn polygon with these corners (clockwise seen from the front)
// on a face textured from `origin` along u and v (world units a texel),
// facing `normal`; its texel range is found from the corners.
inline int add_polygon(mapgen::SurfaceMap& s, const std::vector<Vec3>& corners, const Vec3& normal, const Vec3& origin,
                       const Vec3& u, const Vec3& v, uint32_t flags = 0)
{
    mapgen::SurfaceFace face;
    face.origin = origin;
    face.u_axis = u;
    face.v_axis = v;
    face.normal = unit(normal);
    face.flags = flags;
    s.faces.push_back(face);
    mapgen::SurfacePolygon p;
    p.face = static_cast<int>(s.faces.size() - 1);
    const auto texel = [&](const Vec3& x, const Vec3& axis) {
        const double a2 = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
        return ((x[0] - origin[0]) * axis[0] + (x[1] - origin[1]) * axis[1] + (x[2] - origin[2]) * axis[2]) / a2;
    };
    p.s_lo = p.t_lo = 1e30;
    p.s_hi = p.t_hi = -1e30;
    for (const Vec3& c : corners) {
        p.vertices.push_back(static_cast<int>(s.vertices.size()));
        s.vertices.push_back(c);
        p.s_lo = std::min(p.s_lo, texel(c, u));
        p.s_hi = std::max(p.s_hi, texel(c, u));
        p.t_lo = std::min(p.t_lo, texel(c, v));
        p.t_hi = std::max(p.t_hi, texel(c, v));
    }
    s.polygons.push_back(p);
    return static_cast<int>(s.polygons.size() - 1);
}

inline mapgen::Light light(const Vec3& at, double range, int lamp = 0)
{
    mapgen::Light l;
    l.position = at;
    l.range = range;
    l.lamp = lamp;
    return l;
}

} // namespace level_fixture

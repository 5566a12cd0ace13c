#pragma once
// Vector arithmetic of the compiler's geometry, in world units.
#include "tools/mapgen/level_model.h"

#include <cmath>

namespace mapgen {

inline Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 scale(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double length(const Vec3& a) { return std::sqrt(dot(a, a)); }

// Signed distance of a point from a plane: positive in front.
inline double plane_distance(const Plane& p, const Vec3& x) { return dot(p.normal, x) - p.dist; }

inline Plane flipped(const Plane& p) { return {scale(p.normal, -1.0), -p.dist}; }

} // namespace mapgen

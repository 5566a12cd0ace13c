/*
 * Keeps each plane of a level once. add snaps a plane, turns it to face the positive side of its
 * largest normal component, and looks for it among entries filed under the whole part of their
 * distance before storing it. find does the same but stores nothing, and plane(ref) turns the
 * entry back the way the given plane faced.
 */
#include "tools/mapgen/geometry/plane_table.h"

#include "tools/mapgen/geometry/vec3.h"

#include <cmath>

namespace mapgen {

bool same_plane(const Plane& a, const Plane& b)
{
    return std::fabs(a.normal[0] - b.normal[0]) < NORMAL_EPSILON && std::fabs(a.normal[1] - b.normal[1]) < NORMAL_EPSILON &&
           std::fabs(a.normal[2] - b.normal[2]) < NORMAL_EPSILON && std::fabs(a.dist - b.dist) < DIST_EPSILON;
}

Plane snap_plane(const Plane& plane)
{
    Plane p = plane;
    const double len = length(p.normal);
    if (len > 0.0) {
        p.normal = scale(p.normal, 1.0 / len);
        p.dist /= len;
    }
    for (size_t k = 0; k < 3; ++k) {
        // Along the axis by the other components: a side of a column of many
        // sides lies a few thousandths off an axis and is no axis plane.
        if (std::fabs(p.normal[(k + 1) % 3]) < NORMAL_EPSILON && std::fabs(p.normal[(k + 2) % 3]) < NORMAL_EPSILON) {
            const double sign = p.normal[k] > 0.0 ? 1.0 : -1.0;
            p.normal = Vec3{};
            p.normal[k] = sign;
            break;
        }
    }
    for (double& c : p.normal) {
        if (std::fabs(c) < NORMAL_EPSILON) {
            c = 0.0; // also turns -0 into 0
        }
    }
    // A distance of 63.996 rounds to 64 and snaps, since 0.004 < DIST_EPSILON; 63.9 stays as it
    // is. Adding 0.0 turns a snapped -0 into 0.
    const double whole = std::round(p.dist);
    if (std::fabs(p.dist - whole) < DIST_EPSILON) {
        p.dist = whole + 0.0;
    }
    return p;
}

Plane LevelPlaneTable::canonical(const Plane& plane, bool& opposite)
{
    Plane p = snap_plane(plane);
    size_t major = 0;
    for (size_t k = 1; k < 3; ++k) {
        // A later axis wins only by more than NORMAL_EPSILON. For normal (-0.7071, 0.7071, 0), x
        // stays major, so opposite is true and the entry is stored as (0.7071, -0.7071, 0).
        if (std::fabs(p.normal[k]) > std::fabs(p.normal[major]) + NORMAL_EPSILON) {
            major = k;
        }
    }
    opposite = p.normal[major] < 0.0;
    if (opposite) {
        p = flipped(p);
        // flipped negates the distance, so a distance of 0 would become -0; adding 0.0 makes it 0.
        p.dist += 0.0;
    }
    return p;
}

int LevelPlaneTable::lookup(const Plane& p) const
{
    const long long key = std::llround(std::floor(p.dist));
    // same_plane lets distances differ by DIST_EPSILON, so a match may be filed in the
    // neighbouring bucket. An entry at 4.995 is under 4, and a query for 5.0 looks under 4, 5 and
    // 6.
    for (long long k = key - 1; k <= key + 1; ++k) {
        const auto range = by_dist_.equal_range(k);
        for (auto it = range.first; it != range.second; ++it) {
            if (same_plane(planes_[static_cast<size_t>(it->second)], p)) {
                return it->second;
            }
        }
    }
    return -1;
}

PlaneRef LevelPlaneTable::find(const Plane& plane) const
{
    PlaneRef ref;
    const Plane p = canonical(plane, ref.opposite);
    ref.index = lookup(p);
    return ref;
}

PlaneRef LevelPlaneTable::add(const Plane& plane)
{
    PlaneRef ref;
    const Plane p = canonical(plane, ref.opposite);
    ref.index = lookup(p);
    if (ref.index < 0) {
        ref.index = size();
        planes_.push_back(p);
        by_dist_.emplace(std::llround(std::floor(p.dist)), ref.index);
    }
    return ref;
}

void LevelPlaneTable::append(const Plane& plane)
{
    by_dist_.emplace(std::llround(std::floor(plane.dist)), size());
    planes_.push_back(plane);
}

Plane LevelPlaneTable::plane(const PlaneRef& ref) const
{
    const Plane& p = plane(ref.index);
    return ref.opposite ? flipped(p) : p;
}

} // namespace mapgen

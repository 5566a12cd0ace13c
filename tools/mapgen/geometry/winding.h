#pragma once
// A convex polygon on a plane, its corners clockwise seen from the plane's
// front. The compiler's passes cut brushes, faces and portals from windings.
#include "tools/mapgen/level_model.h"

#include <vector>

namespace mapgen {

// Points within this distance of a plane count as on it when a winding is
// clipped or classified: editors keep corners on whole units, and the cuts
// of many planes drift by far less than this.
constexpr double ON_EPSILON = 0.1;
// Half the side of a plane's base winding: beyond every coordinate a level holds (+-1e6).
constexpr double WINDING_EXTENT = 4.0e6;

enum class WindingSide { FRONT, BACK, ON, CROSS };

struct Winding {
    std::vector<Vec3> points;
    bool empty() const { return points.size() < 3; }
};

// A square of WINDING_EXTENT half side on the plane, centred on the plane's
// point nearest the origin.
Winding base_winding(const Plane& plane);

// The part of the winding behind the plane (or in front with keep_front);
// points within `epsilon` of the plane belong to both sides. Empty when
// nothing is left.
Winding clip_winding(const Winding& w, const Plane& plane, bool keep_front, double epsilon = ON_EPSILON);

// Both parts at once; a winding on the plane goes to neither.
void split_winding(const Winding& w, const Plane& plane, Winding& front, Winding& back, double epsilon = ON_EPSILON);

WindingSide winding_side(const Winding& w, const Plane& plane, double epsilon = ON_EPSILON);

double winding_area(const Winding& w);
// The mean of the corners.
Vec3 winding_centre(const Winding& w);
Box winding_bounds(const Winding& w);
// Grows the box to hold the winding.
void add_bounds(Box& box, const Winding& w);
// A box holding nothing, that add_bounds grows from.
Box empty_bounds();

// The winding facing the other way.
Winding reversed(const Winding& w);

} // namespace mapgen

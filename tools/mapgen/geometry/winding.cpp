/*
 * Builds, cuts and measures convex windings. base_winding gives a square on a plane far larger
 * than any level, which callers trim plane by plane with clip_winding. split_winding sorts each
 * corner as front, back or on by its signed distance against epsilon, then walks the edges, adding
 * a shared cut point wherever an edge runs from one side to the other. clip_winding and
 * winding_side rest on the same sorting.
 */
#include "tools/mapgen/geometry/winding.h"

#include "tools/mapgen/geometry/vec3.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mapgen {

namespace {

// Where the edge a-b meets the plane; on an axis plane the axis coordinate
// is the plane's own, so that cuts along walls stay on whole units.
Vec3 edge_cut(const Vec3& a, const Vec3& b, double da, double db, const Plane& plane)
{
    // da and db lie on opposite sides beyond epsilon, so the divisor is never zero and t falls
    // between 0 and 1: da = 2 and db = -6 give t = 0.25.
    const double t = da / (da - db);
    Vec3 mid = add(a, scale(sub(b, a), t));
    for (size_t k = 0; k < 3; ++k) {
        if (plane.normal[k] == 1.0) {
            mid[k] = plane.dist;
        } else if (plane.normal[k] == -1.0) {
            mid[k] = -plane.dist;
        }
    }
    return mid;
}

} // namespace

Winding base_winding(const Plane& plane)
{
    // The axis least along the normal gives the up direction on the plane.
    size_t major = 0;
    for (size_t k = 1; k < 3; ++k) {
        if (std::fabs(plane.normal[k]) > std::fabs(plane.normal[major])) {
            major = k;
        }
    }
    // The up axis is never the normal's largest component, so for a unit normal at most half its
    // square lies along up. The projection below then keeps a length of at least about 0.707,
    // never zero.
    Vec3 up = major == 2 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 0.0, 1.0};
    up = sub(up, scale(plane.normal, dot(up, plane.normal)));
    up = scale(up, WINDING_EXTENT / length(up));
    const Vec3 right = scale(cross(up, plane.normal), 1.0 / length(plane.normal));
    const Vec3 origin = scale(plane.normal, plane.dist);
    Winding w;
    w.points = {add(sub(origin, right), up), add(add(origin, right), up), sub(add(origin, right), up),
                sub(sub(origin, right), up)};
    return w;
}

void split_winding(const Winding& w, const Plane& plane, Winding& front, Winding& back, double epsilon)
{
    front.points.clear();
    back.points.clear();
    const size_t n = w.points.size();
    // Most windings have a few corners: their distances stay off the heap.
    constexpr size_t FEW = 32;
    double few_d[FEW];
    int few_side[FEW];
    std::vector<double> many_d;
    std::vector<int> many_side;
    double* d = few_d;
    int* side = few_side;
    if (n > FEW) {
        many_d.resize(n);
        many_side.resize(n);
        d = many_d.data();
        side = many_side.data();
    }
    int counts[3] = {0, 0, 0}; // front, back, on
    for (size_t i = 0; i < n; ++i) {
        d[i] = plane_distance(plane, w.points[i]);
        side[i] = d[i] > epsilon ? 0 : d[i] < -epsilon ? 1 : 2;
        ++counts[side[i]];
    }
    // When every corner is on the plane, both outputs stay cleared; clip_winding catches this case
    // and keeps the winding.
    if (counts[0] == 0 && counts[1] == 0) {
        return;
    }
    if (counts[0] == 0) {
        back = w;
        return;
    }
    if (counts[1] == 0) {
        front = w;
        return;
    }
    // With corner distances 1, 1, -1, -1: front gets p0, p1, the cut on p1-p2 and the cut on
    // p3-p0. Back gets the cut on p1-p2, p2, p3 and the cut on p3-p0, so both keep the winding's
    // order.
    for (size_t i = 0; i < n; ++i) {
        const Vec3& a = w.points[i];
        if (side[i] == 2) {
            front.points.push_back(a);
            back.points.push_back(a);
            continue;
        }
        (side[i] == 0 ? front : back).points.push_back(a);
        const size_t j = (i + 1) % n;
        if (side[j] == 2 || side[j] == side[i]) {
            continue;
        }
        const Vec3 mid = edge_cut(a, w.points[j], d[i], d[j], plane);
        front.points.push_back(mid);
        back.points.push_back(mid);
    }
    if (front.points.size() < 3) {
        front.points.clear();
    }
    if (back.points.size() < 3) {
        back.points.clear();
    }
}

Winding clip_winding(const Winding& w, const Plane& plane, bool keep_front, double epsilon)
{
    Winding front;
    Winding back;
    split_winding(w, plane, front, back, epsilon);
    if (front.empty() && back.empty()) {
        return w; // on the plane: clipping keeps it, as with the side it lies on
    }
    return keep_front ? front : back;
}

WindingSide winding_side(const Winding& w, const Plane& plane, double epsilon)
{
    bool front = false;
    bool back = false;
    for (const Vec3& p : w.points) {
        const double d = plane_distance(plane, p);
        front = front || d > epsilon;
        back = back || d < -epsilon;
    }
    // An empty winding, or one whose corners all lie within epsilon, is ON.
    return front && back ? WindingSide::CROSS : front ? WindingSide::FRONT : back ? WindingSide::BACK : WindingSide::ON;
}

double winding_area(const Winding& w)
{
    Vec3 sum{};
    // Fans triangles from corner 0; the summed cross products are twice the vector area. For the
    // unit square (0,0,0), (1,0,0), (1,1,0), (0,1,0), each of the two gives (0,0,1), so the area
    // is 1. Fewer than three corners give 0.
    for (size_t i = 2; i < w.points.size(); ++i) {
        sum = add(sum, cross(sub(w.points[i - 1], w.points[0]), sub(w.points[i], w.points[0])));
    }
    return 0.5 * length(sum);
}

Vec3 winding_centre(const Winding& w)
{
    Vec3 sum{};
    for (const Vec3& p : w.points) {
        sum = add(sum, p);
    }
    // A winding with no corners gives the zero vector rather than dividing by zero.
    return w.points.empty() ? sum : scale(sum, 1.0 / static_cast<double>(w.points.size()));
}

Box empty_bounds()
{
    const double big = std::numeric_limits<double>::max();
    // lo starts above hi, so the first point added sets both; a box that is never grown keeps lo >
    // hi.
    return Box{{big, big, big}, {-big, -big, -big}};
}

void add_bounds(Box& box, const Winding& w)
{
    for (const Vec3& p : w.points) {
        for (size_t k = 0; k < 3; ++k) {
            box.lo[k] = std::min(box.lo[k], p[k]);
            box.hi[k] = std::max(box.hi[k], p[k]);
        }
    }
}

Box winding_bounds(const Winding& w)
{
    Box b = empty_bounds();
    add_bounds(b, w);
    return b;
}

Winding reversed(const Winding& w)
{
    Winding r;
    r.points.assign(w.points.rbegin(), w.points.rend());
    return r;
}

} // namespace mapgen

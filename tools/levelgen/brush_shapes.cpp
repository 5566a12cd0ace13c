/*
 * Builds convex brushes as planes through three points, mostly prisms. prism fixes the polygon's
 * winding, then writes the top face, the bottom face and one side per edge, each listed so that
 * face_normal points outward. box and terrain_prism are prisms along z, and terrain_prism then
 * swaps in a sloped top, relying on prism putting the top at index 0. strictly_convex lets callers
 * reject polygons whose rounded corners would give degenerate planes.
 */
#include "tools/levelgen/brush_shapes.h"

#include <cmath>
#include <cstddef>

namespace levelgen {

namespace {

// This is the shoelace sum halved, positive when the corners run counter-clockwise with the first
// coordinate to the right and the second up. The unit square (0,0),(1,0),(1,1),(0,1) gives 1 and
// its reverse gives -1.
double signed_area(const std::vector<Point2>& p)
{
    double a = 0.0;
    for (size_t i = 0; i < p.size(); ++i) {
        const Point2& u = p[i];
        const Point2& v = p[(i + 1) % p.size()];
        a += u[0] * v[1] - v[0] * u[1];
    }
    return a / 2.0;
}

// The 3-D point of polygon coordinates (a, b) at w along the axis.
Point place(int axis, const Point2& ab, double w)
{
    switch (axis) {
    case 0:
        return {w, ab[0], ab[1]};
    case 1:
        return {ab[0], w, ab[1]};
    default:
        return {ab[0], ab[1], w};
    }
}

} // namespace

Point face_normal(const BrushFace& face)
{
    const Point& p1 = face.points[0];
    const Point& p2 = face.points[1];
    const Point& p3 = face.points[2];
    const Point a{p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
    const Point b{p3[0] - p2[0], p3[1] - p2[1], p3[2] - p2[2]};
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Brush prism(int axis, const std::vector<Point2>& polygon, double lo, double hi)
{
    // Seen from the axis' positive end the corners must run counter-clockwise;
    // on the (x, z) plane of the y axis that is clockwise in its own terms.
    std::vector<Point2> p = polygon;
    const double handed = axis == 1 ? -1.0 : 1.0;
    if (signed_area(p) * handed < 0.0) {
        p.assign(polygon.rbegin(), polygon.rend());
    }
    const size_t n = p.size();
    Brush brush;
    // faces[0] is always the top, which terrain_prism replaces. With corners p[1], p[0], p[n-1],
    // the cross product of the two edges leaving p[0] points toward the axis' positive end; for
    // the unit square it is (1,0) x (0,1), along +z. This needs at least three corners.
    brush.faces.push_back({{place(axis, p[1], hi), place(axis, p[0], hi), place(axis, p[n - 1], hi)}, FaceSide::TOP});
    brush.faces.push_back({{place(axis, p[n - 1], lo), place(axis, p[0], lo), place(axis, p[1], lo)}, FaceSide::BOTTOM});
    for (size_t i = 0; i < n; ++i) {
        const Point2& a = p[i];
        const Point2& b = p[(i + 1) % n];
        // For the unit square's edge (0,0) to (1,0), the normal comes out along -y, away from the
        // interior.
        brush.faces.push_back({{place(axis, b, lo), place(axis, a, lo), place(axis, a, hi)}, FaceSide::SIDE});
    }
    return brush;
}

Brush box(const Point& lo, const Point& hi)
{
    return prism(2, {{lo[0], lo[1]}, {hi[0], lo[1]}, {hi[0], hi[1]}, {lo[0], hi[1]}}, lo[2], hi[2]);
}

Brush terrain_prism(const std::array<Point2, 3>& corners, const std::array<double, 3>& heights, double bottom)
{
    std::array<Point2, 3> c = corners;
    std::array<double, 3> h = heights;
    // Corners and heights are swapped together, so each height stays with its corner once the
    // winding is counter-clockwise.
    if (signed_area({c.begin(), c.end()}) < 0.0) {
        std::swap(c[1], c[2]);
        std::swap(h[1], h[2]);
    }
    Brush brush = prism(2, {c.begin(), c.end()}, bottom, 0.0);
    brush.faces[0].points = {Point{c[1][0], c[1][1], h[1]}, Point{c[0][0], c[0][1], h[0]}, Point{c[2][0], c[2][1], h[2]}};
    return brush;
}

bool strictly_convex(const std::vector<Point2>& p, double min_turn)
{
    const size_t n = p.size();
    if (n < 3) {
        return false;
    }
    int sign = 0;
    for (size_t i = 0; i < n; ++i) {
        const Point2& a = p[i];
        const Point2& b = p[(i + 1) % n];
        const Point2& c = p[(i + 2) % n];
        const double ux = b[0] - a[0];
        const double uy = b[1] - a[1];
        const double vx = c[0] - b[0];
        const double vy = c[1] - b[1];
        const double cross = ux * vy - uy * vx;
        const double lengths = std::hypot(ux, uy) * std::hypot(vx, vy);
        // The cross product over the two edge lengths is the sine of the turn at b, and a repeated
        // corner gives zero length and fails. With min_turn 0.02, a corner that is nearly straight
        // or nearly doubles back (within about 1.15 degrees) fails, and every turn must have the
        // same sign.
        if (lengths == 0.0 || std::fabs(cross) / lengths < min_turn) {
            return false;
        }
        const int s = cross > 0.0 ? 1 : -1;
        if (sign != 0 && s != sign) {
            return false;
        }
        sign = s;
    }
    return true;
}

} // namespace levelgen

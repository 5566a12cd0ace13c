/*
 * Turns a map face's three points into a snapped plane, and its texture settings into axes
 * measured in texels, for the reader that builds the level. Valve 220 faces carry their own axes.
 * Standard faces take the nearest of six base planes. Their two axes are then rotated in the plane
 * of their nonzero components and divided by the scales.
 */
#include "tools/mapgen/read/face_alignment.h"

#include "tools/mapgen/geometry/plane_table.h"
#include "tools/mapgen/geometry/vec3.h"

#include <cmath>

namespace mapgen {

namespace {

// Points farther from one line than this fraction of their spans give a plane.
constexpr double COLLINEAR_SINE = 1e-9;

struct BasePlane {
    Vec3 normal;
    Vec3 s;
    Vec3 t;
};

// Floor, ceiling, west, east, south, north.
constexpr BasePlane BASE_PLANES[] = {
    {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
    {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}},  {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
};

size_t first_nonzero(const Vec3& a) { return a[0] != 0.0 ? 0 : (a[1] != 0.0 ? 1 : 2); }

// Sine and cosine with the quarter turns exact, so that a rotation of 90
// leaves no 6e-17 in an axis.
void sine_cosine(const double degrees, double& s, double& c)
{
    // Wraps the degrees into 0..360 so that the quarter turns compare exactly. For example, -90
    // gives fmod -90 plus 360, which is 270, so s = -1 and c = 0. An input of -360 gives -0 plus
    // 360, which is 360 and is caught with 0.
    const double turn = std::fmod(degrees, 360.0) + (degrees < 0.0 ? 360.0 : 0.0);
    if (turn == 0.0 || turn == 360.0) {
        s = 0.0;
        c = 1.0;
    } else if (turn == 90.0) {
        s = 1.0;
        c = 0.0;
    } else if (turn == 180.0) {
        s = 0.0;
        c = -1.0;
    } else if (turn == 270.0) {
        s = -1.0;
        c = 0.0;
    } else {
        // Other angles convert the unwrapped degrees; sine and cosine are periodic, so the result
        // agrees with the wrapped turn.
        const double r = degrees * (M_PI / 180.0);
        s = std::sin(r);
        c = std::cos(r);
    }
}

double scale_of(const double scale) { return scale == 0.0 ? 1.0 : scale; }

// Divides the axis by the scale: a scale of 2 halves a unit axis, so one map unit spans half a
// texel.
Vec3 scaled(const Vec3& a, const double by) { return scale(a, 1.0 / by); }

} // namespace

bool plane_from_points(const std::array<Vec3, 3>& points, Plane& plane)
{
    const Vec3 a = sub(points[0], points[1]);
    const Vec3 b = sub(points[2], points[1]);
    const Vec3 n = cross(a, b);
    const double len = length(n);
    // The cross product's length is |a||b| times the sine of the angle between them, so this asks
    // that sine to exceed COLLINEAR_SINE. The negated form also refuses a NaN length.
    if (!(len > COLLINEAR_SINE * length(a) * length(b)) || len == 0.0) {
        return false;
    }
    const Vec3 normal = scale(n, 1.0 / len);
    plane = snap_plane({normal, dot(normal, points[0])});
    return true;
}

TextureAxes face_texture_axes(const BrushMapFace& face, const Vec3& normal)
{
    TextureAxes axes;
    if (face.valve) {
        axes.s_axis = scaled({face.u[0], face.u[1], face.u[2]}, scale_of(face.x_scale));
        axes.s_offset = face.u[3];
        axes.t_axis = scaled({face.v[0], face.v[1], face.v[2]}, scale_of(face.y_scale));
        axes.t_offset = face.v[3];
        return axes;
    }
    const BasePlane* base = &BASE_PLANES[0];
    // Starts below any dot product of unit vectors. The strict > keeps the earliest of equal
    // candidates.
    double best = -2.0;
    for (const BasePlane& p : BASE_PLANES) {
        const double d = dot(p.normal, normal);
        if (d > best) {
            best = d;
            base = &p;
        }
    }
    double s = 0.0;
    double c = 1.0;
    sine_cosine(face.rotation, s, c);
    // i and j pick the components that s and t use. For the floor, i = 0 and j = 1, and a turn of
    // 90 maps s (1,0,0) to (0,1,0) and t (0,-1,0) to (1,0,0).
    const size_t i = first_nonzero(base->s);
    const size_t j = first_nonzero(base->t);
    Vec3 turned[2] = {base->s, base->t};
    for (Vec3& a : turned) {
        const double ai = a[i];
        const double aj = a[j];
        a[i] = c * ai - s * aj;
        a[j] = s * ai + c * aj;
    }
    axes.s_axis = scaled(turned[0], scale_of(face.x_scale));
    axes.s_offset = face.x_offset;
    axes.t_axis = scaled(turned[1], scale_of(face.y_scale));
    axes.t_offset = face.y_offset;
    return axes;
}

} // namespace mapgen

#include "gl/gl_fan_start.h"

#include <cmath>
#include <limits>

namespace {

struct Dvec {
    double x, y, z;
};

// (b - a) x (c - a), in double so that large maps lose no small triangle.
Dvec cross_of(const Vector& a, const Vector& b, const Vector& c)
{
    const double ux = double{b.x} - a.x;
    const double uy = double{b.y} - a.y;
    const double uz = double{b.z} - a.z;
    const double vx = double{c.x} - a.x;
    const double vy = double{c.y} - a.y;
    const double vz = double{c.z} - a.z;
    return {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
}

double length(const Dvec& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The polygon's normal by its winding (twice its area long), from every
// edge, so that no corner decides it alone.
Dvec winding_normal(const Vector* const* vertices, int32_t count)
{
    Dvec n{0.0, 0.0, 0.0};
    for (int32_t i = 0; i < count; ++i) {
        const Vector& a = *vertices[i];
        const Vector& b = *vertices[(i + 1) % count];
        n.x += (double{a.y} - b.y) * (double{a.z} + b.z);
        n.y += (double{a.z} - b.z) * (double{a.x} + b.x);
        n.z += (double{a.x} - b.x) * (double{a.y} + b.y);
    }
    return n;
}

// Whether the fan from s covers the polygon and nothing else: none of its
// triangles turns against the polygon's winding. Every start of a convex
// polygon does; of a polygon with a corner turned inward (as a compiler's
// rounding makes), only the starts that see every edge.
bool fan_fits(const Vector* const* vertices, int32_t count, int32_t s, const Dvec& normal)
{
    const double n = length(normal);
    const Vector& apex = *vertices[s];
    for (int32_t k = 1; k + 1 < count; ++k) {
        const Dvec c = cross_of(apex, *vertices[(s + k) % count], *vertices[(s + k + 1) % count]);
        if (c.x * normal.x + c.y * normal.y + c.z * normal.z < -FAN_TURN_TOLERANCE * length(c) * n) {
            return false;
        }
    }
    return true;
}

} // namespace

int32_t choose_fan_start(const Vector* const* vertices, int32_t count)
{
    // A triangle's only fan is itself.
    if (count < 4) {
        return 0;
    }
    // The product as a sum of logarithms: 64 vertices' areas overflow a
    // double's range, and a degenerate triangle gives minus infinity.
    const double tie = std::log1p(FAN_START_TIE);
    const Dvec normal = winding_normal(vertices, count);
    // Only starts whose fan fits compete, when there are any.
    bool any_fits = false;
    for (int32_t s = 0; s < count && !any_fits; ++s) {
        any_fits = fan_fits(vertices, count, s, normal);
    }
    int32_t best = -1;
    double best_score = -std::numeric_limits<double>::infinity();
    for (int32_t s = 0; s < count; ++s) {
        if (any_fits && !fan_fits(vertices, count, s, normal)) {
            continue;
        }
        const Vector& apex = *vertices[s];
        double score = 0.0;
        for (int32_t k = 1; k + 1 < count; ++k) {
            score += std::log(length(cross_of(apex, *vertices[(s + k) % count], *vertices[(s + k + 1) % count])));
        }
        if (best < 0) {
            best = s;
            best_score = score;
        } else if (score > best_score + tie) {
            best = s;
            best_score = score;
        }
    }
    return best < 0 ? 0 : best;
}

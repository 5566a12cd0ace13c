#include "gl/gl_fan_start.h"

#include <cmath>
#include <limits>
#include <vector>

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

double dot(const Dvec& a, const Dvec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

bool any_fan_fits(const Vector* const* vertices, int32_t count, const Dvec& normal)
{
    for (int32_t s = 0; s < count; ++s) {
        if (fan_fits(vertices, count, s, normal)) {
            return true;
        }
    }
    return false;
}

// Whether q lies inside the triangle (a, b, c) or on its edges, seen along
// the polygon's normal.
bool in_triangle(const Vector& a, const Vector& b, const Vector& c, const Vector& q, const Dvec& normal)
{
    return dot(cross_of(a, b, q), normal) >= 0.0 && dot(cross_of(b, c, q), normal) >= 0.0 &&
           dot(cross_of(c, a, q), normal) >= 0.0;
}

bool same_place(const Vector& a, const Vector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

} // namespace

bool some_fan_fits(const Vector* const* vertices, int32_t count)
{
    return count < 4 || any_fan_fits(vertices, count, winding_normal(vertices, count));
}

std::vector<int32_t> cut_ears(const Vector* const* vertices, int32_t count)
{
    std::vector<int32_t> triangles;
    if (count < 3) {
        return triangles;
    }
    triangles.reserve(static_cast<size_t>(3 * (count - 2)));
    const Dvec normal = winding_normal(vertices, count);
    const double n = length(normal);
    std::vector<int32_t> left(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        left[static_cast<size_t>(i)] = i;
    }
    // An ear: a corner that turns with the winding and whose triangle holds
    // no other corner still left, so that cutting it off leaves a polygon
    // that it does not overlap. Failing that, a corner of no area (a vertex
    // in the middle of an edge) costs nothing to cut; failing that too
    // (vertices that are not numbers), the first.
    const auto ear_at = [&](size_t j, bool flat) {
        const size_t m = left.size();
        const Vector& a = *vertices[left[(j + m - 1) % m]];
        const Vector& b = *vertices[left[j]];
        const Vector& c = *vertices[left[(j + 1) % m]];
        const Dvec turn = cross_of(a, b, c);
        if (flat) {
            return length(turn) <= FAN_TURN_TOLERANCE * n;
        }
        if (!(dot(turn, normal) > FAN_TURN_TOLERANCE * length(turn) * n)) {
            return false;
        }
        for (size_t k = 0; k < m; ++k) {
            const Vector& q = *vertices[left[k]];
            if (!same_place(q, a) && !same_place(q, b) && !same_place(q, c) && in_triangle(a, b, c, q, normal)) {
                return false;
            }
        }
        return true;
    };
    while (left.size() > 3) {
        const size_t m = left.size();
        size_t cut = m;
        for (const bool flat : {false, true}) {
            for (size_t j = 0; j < m && cut == m; ++j) {
                cut = ear_at(j, flat) ? j : m;
            }
        }
        cut = cut == m ? 0 : cut;
        triangles.push_back(left[(cut + m - 1) % m]);
        triangles.push_back(left[cut]);
        triangles.push_back(left[(cut + 1) % m]);
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(cut));
    }
    triangles.insert(triangles.end(), left.begin(), left.end());
    return triangles;
}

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
    const bool any_fits = any_fan_fits(vertices, count, normal);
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

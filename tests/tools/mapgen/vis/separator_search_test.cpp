// The separator search against a plain model of it, plane for plane and bit
// for bit, on random pairs of windings cut as the flow cuts them: the source
// by the pass portal's plane, the pass by the source's, each less the clip's
// margin, so that corners lie a hair to the other side and the search tries
// every corner as well as the quick way.
#include "tools/mapgen/geometry/vec3.h"
#include "tools/mapgen/vis/separators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace separator_search_model {

using mapgen::EdgeFrame;
using mapgen::KeepPlane;
using mapgen::Point;
using mapgen::Points;

constexpr double ON_PLANE = 1e-7;

size_t corner_tries = 0; // edges for which every corner was tried

double dot3(const Point& a, const Point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

KeepPlane turned(const KeepPlane& p) { return KeepPlane{{-p.n[0], -p.n[1], -p.n[2]}, -p.d}; }

// The pass at or ahead of the plane, some of it ahead.
bool pass_ahead(const KeepPlane& plane, const Points& pass)
{
    bool ahead = false;
    for (const Point& p : pass) {
        const double d = plane.distance(p);
        if (d < -ON_PLANE) {
            return false;
        }
        ahead = ahead || d > ON_PLANE;
    }
    return ahead;
}

// Every corner of `other` tried with the edge a b.
bool plane_by_corner(const Point& a, const Point& b, const Point& v, const Points& source, const Points& pass,
                     bool edge_of_source, KeepPlane& out)
{
    Point n = mapgen::cross(mapgen::sub(b, a), mapgen::sub(v, a));
    const double length = std::sqrt(dot3(n, n));
    if (length < 1e-9) {
        return false;
    }
    n = {n[0] / length, n[1] / length, n[2] / length};
    KeepPlane plane{n, -dot3(n, a)};
    bool in_front = false;
    bool in_back = false;
    if (edge_of_source) {
        double far = 0;
        for (const Point& p : source) {
            const double d = plane.distance(p);
            far = std::fabs(d) > std::fabs(far) ? d : far;
        }
        in_front = far > ON_PLANE;
        in_back = far < -ON_PLANE;
    } else {
        for (const Point& p : source) {
            const double d = plane.distance(p);
            in_front = in_front || d > ON_PLANE;
            in_back = in_back || d < -ON_PLANE;
        }
    }
    if (in_front == in_back) {
        return false;
    }
    if (in_front) {
        plane = turned(plane);
    }
    if (!pass_ahead(plane, pass)) {
        return false;
    }
    out = plane;
    return true;
}

void edge_planes(const Point& a, const Point& b, const EdgeFrame& frame, const Points& other, const Points& source,
                 const Points& pass, bool edge_of_source, std::vector<KeepPlane>& out)
{
    if (frame.square) {
        constexpr double SIDE = 1e-6;
        size_t above = 0;
        size_t below = 0;
        size_t best = 0;
        double bx = 0;
        double by = 0;
        for (size_t k = 0; k < other.size(); ++k) {
            const Point w = mapgen::sub(other[k], a);
            const double x = dot3(w, frame.into);
            const double y = dot3(w, frame.up);
            above += y > SIDE ? 1 : 0;
            below += y < -SIDE ? 1 : 0;
            const double turn = bx * y - by * x;
            if (k == 0 || (y > 0 ? turn < 0 : turn > 0)) {
                best = k;
                bx = x;
                by = y;
            }
        }
        if (above == other.size() || below == other.size()) {
            Point n = mapgen::cross(frame.along, mapgen::sub(other[best], a));
            const double length = std::sqrt(dot3(n, n));
            if (length < 1e-9) {
                return;
            }
            n = {n[0] / length, n[1] / length, n[2] / length};
            const double own_side = dot3(n, frame.into);
            if (std::fabs(own_side) < 1e-9) {
                return;
            }
            const bool flip = edge_of_source == (own_side > 0);
            const KeepPlane plane = flip ? KeepPlane{{-n[0], -n[1], -n[2]}, dot3(n, a)} : KeepPlane{n, -dot3(n, a)};
            if (pass_ahead(plane, pass)) {
                out.push_back(plane);
            }
            return;
        }
    }
    ++corner_tries;
    KeepPlane plane{};
    for (const Point& v : other) {
        if (plane_by_corner(a, b, v, source, pass, edge_of_source, plane)) {
            out.push_back(plane);
        }
    }
}

std::vector<KeepPlane> separators(const Points& source, const Points& pass)
{
    std::vector<KeepPlane> out;
    if (source.size() < 3 || pass.size() < 3) {
        return out;
    }
    std::vector<EdgeFrame> source_edges;
    std::vector<EdgeFrame> pass_edges;
    mapgen::edges_of(source, source_edges);
    mapgen::edges_of(pass, pass_edges);
    for (size_t i = 0; i < source.size(); ++i) {
        edge_planes(source[i], source[(i + 1) % source.size()], source_edges[i], pass, source, pass, true, out);
    }
    for (size_t i = 0; i < pass.size(); ++i) {
        edge_planes(pass[i], pass[(i + 1) % pass.size()], pass_edges[i], source, source, pass, false, out);
    }
    return out;
}

// A convex winding of n corners round `centre`, square to `normal`.
Points winding(std::mt19937& random, const Point& centre, Point normal, size_t n, double radius)
{
    const double length = std::sqrt(dot3(normal, normal));
    normal = {normal[0] / length, normal[1] / length, normal[2] / length};
    const Point helper = std::fabs(normal[0]) < 0.9 ? Point{1, 0, 0} : Point{0, 1, 0};
    Point u = mapgen::cross(normal, helper);
    const double lu = std::sqrt(dot3(u, u));
    u = {u[0] / lu, u[1] / lu, u[2] / lu};
    const Point v = mapgen::cross(normal, u);
    std::uniform_real_distribution<double> jitter(0.0, 0.8);
    Points w;
    for (size_t i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * (static_cast<double>(i) + jitter(random)) / static_cast<double>(n);
        const double r = radius * (0.6 + 0.4 * jitter(random));
        w.push_back({centre[0] + r * (std::cos(a) * u[0] + std::sin(a) * v[0]),
                     centre[1] + r * (std::cos(a) * u[1] + std::sin(a) * v[1]),
                     centre[2] + r * (std::cos(a) * u[2] + std::sin(a) * v[2])});
    }
    return w;
}

// The winding's plane, keeping what lies on the side of `toward`.
KeepPlane plane_of(const Points& w, const Point& toward)
{
    Point n = mapgen::cross(mapgen::sub(w[1], w[0]), mapgen::sub(w[2], w[0]));
    const double length = std::sqrt(dot3(n, n));
    n = {n[0] / length, n[1] / length, n[2] / length};
    const KeepPlane plane{n, -dot3(n, w[0])};
    return plane.distance(toward) >= 0 ? plane : turned(plane);
}

bool same_bits(const std::vector<KeepPlane>& a, const std::vector<KeepPlane>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(KeepPlane)) == 0);
}

TEST(VisSeparatorSearch, FindsThePlanesOfAPlainSearchToTheLastBit)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    size_t found = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const Point source_centre{100 * unit(random), 100 * unit(random), 100 * unit(random)};
        const Point pass_centre{source_centre[0] + 60 * unit(random), source_centre[1] + 60 * unit(random),
                                source_centre[2] + 60 * unit(random)};
        const Point source_normal{unit(random), unit(random), unit(random)};
        // Half the pairs face each other alike, as the portals of a corridor do.
        const Point pass_normal = trial % 2 == 0 ? source_normal
                                                 : Point{unit(random), unit(random), unit(random)};
        Points source = winding(random, source_centre, source_normal, 3 + static_cast<size_t>(trial % 6), 40);
        Points pass = winding(random, pass_centre, pass_normal, 3 + static_cast<size_t>((trial / 6) % 6), 40);
        // As the flow cuts them: the source to behind the pass, the pass to
        // ahead of the source.
        Points part;
        if (mapgen::clip_kept(source, plane_of(pass, source_centre), part) == mapgen::Clipped::part) {
            source = part;
        }
        if (mapgen::clip_kept(pass, plane_of(source, pass_centre), part) == mapgen::Clipped::part) {
            pass = part;
        }
        std::vector<KeepPlane> planes;
        mapgen::find_separators(source, pass, planes);
        const std::vector<KeepPlane> expected = separators(source, pass);
        ASSERT_TRUE(same_bits(planes, expected)) << "trial " << trial << ": " << planes.size() << " planes, "
                                                 << expected.size() << " expected";
        found += planes.size();
    }
    EXPECT_GT(found, 3000u);        // most pairs are parted by some planes
    EXPECT_GT(corner_tries, 3000u); // and the cut corners send many edges the long way
}

} // namespace separator_search_model

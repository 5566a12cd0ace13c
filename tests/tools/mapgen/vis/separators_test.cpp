// Clipping windings for the flow: what a clip keeps (the winding itself when
// whole, nothing, or a part), and the same corners, to the last bit, whether
// a winding is clipped plane by plane or to all planes at once, with or
// without the sphere round it, on the stack or (past 32 corners) the heap.
#include "tools/mapgen/vis/separators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using mapgen::Clipped;
using mapgen::KeepPlane;
using mapgen::Point;
using mapgen::Points;
using mapgen::Sphere;

// A regular polygon of n corners round (cx, cy) in the plane z = 5.
Points polygon(size_t n, double cx, double cy, double r)
{
    Points w;
    for (size_t i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        w.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 5.0});
    }
    return w;
}

Sphere sphere_of(const Points& w)
{
    Point c{};
    for (const Point& p : w) {
        for (size_t k = 0; k < 3; ++k) {
            c[k] += p[k] / static_cast<double>(w.size());
        }
    }
    double r = 0;
    for (const Point& p : w) {
        r = std::max(r, std::hypot(p[0] - c[0], p[1] - c[1], p[2] - c[2]));
    }
    return {c, r};
}

TEST(VisSeparators, ClipKeepsTheWholeWindingNothingOrAPart)
{
    const Points square{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    struct Case {
        const char* name;
        KeepPlane plane;
        Clipped kept;
        size_t corners; // of the part
    };
    const Case cases[] = {
        {"wholly ahead: the winding itself", {{1, 0, 0}, 1}, Clipped::whole, 0},
        {"behind by less than the margin: still whole", {{1, 0, 0}, -0.0005}, Clipped::whole, 0},
        {"wholly behind: nothing", {{1, 0, 0}, -3}, Clipped::nothing, 0},
        {"cut through two edges: four corners", {{1, 0, 0}, -1}, Clipped::part, 4},
        {"a corner cut off: five corners", {{-M_SQRT1_2, -M_SQRT1_2, 0}, 2.5}, Clipped::part, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Points part{{9, 9, 9}};
        const Clipped kept = mapgen::clip_kept(square, c.plane, part);
        EXPECT_EQ(kept, c.kept);
        if (kept == Clipped::part) {
            EXPECT_EQ(part.size(), c.corners);
            for (const Point& p : part) {
                EXPECT_GE(c.plane.distance(p), -1e-3 - 1e-12);
            }
        } else if (kept == Clipped::whole) {
            EXPECT_EQ(part, (Points{{9, 9, 9}})); // not written
        }
    }
}

TEST(VisSeparators, ClipToPlanesGivesTheCornersOfOneClipAtATime)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (const size_t n : {3u, 4u, 7u, 40u}) {
        const Points w = polygon(n, 10.0, -4.0, 3.0);
        const Sphere bound = sphere_of(w);
        for (int trial = 0; trial < 300; ++trial) {
            std::vector<KeepPlane> planes;
            const int count = 1 + trial % 9;
            for (int k = 0; k < count; ++k) {
                Point normal{unit(random), unit(random), 0.3 * unit(random)};
                const double length = std::hypot(normal[0], normal[1], normal[2]);
                normal = {normal[0] / length, normal[1] / length, normal[2] / length};
                // Through a point near the polygon: most planes leave it
                // whole or cut it, few leave nothing.
                const Point at{10.0 + 3.5 * unit(random), -4.0 + 3.5 * unit(random), 5.0};
                const double d = normal[0] * at[0] + normal[1] * at[1] + normal[2] * at[2];
                planes.push_back(KeepPlane{normal, -d + (k % 3 == 0 ? 4.0 : 0.0)});
            }
            Points expected = w;
            bool gone = false;
            for (const KeepPlane& plane : planes) {
                Points part;
                const Clipped c = mapgen::clip_kept(expected, plane, part);
                if (c == Clipped::nothing) {
                    gone = true;
                    break;
                }
                if (c == Clipped::part) {
                    expected = part;
                }
            }
            for (const Sphere* s : {static_cast<const Sphere*>(nullptr), &bound}) {
                Points part;
                const Clipped c = mapgen::clip_kept(w, planes, part, s);
                ASSERT_EQ(c == Clipped::nothing, gone) << n << " corners, trial " << trial;
                if (!gone) {
                    EXPECT_EQ(c == Clipped::whole ? w : part, expected) << n << " corners, trial " << trial;
                }
            }
        }
    }
}

} // namespace

// The compiler's check of a polygon's corners answers as the world loader's
// own does, on polygons at the edge of its tolerance: corners nudged by
// hairs across the line of their neighbours, far from the origin, on planes
// of any direction.
#include "tools/mapgen/faces/loader_convex.h"
#include "tools/mapgen/geometry/vec3.h"

#include "support/print_capture.h"
#include "world/map_polygon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

TEST(LoaderConvex, TheCompilersCheckAnswersAsTheLoadersOwn)
{
    PrintCapture capture; // the loader names each corner it refuses
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_real_distribution<double> far(-4000.0, 4000.0);
    std::uniform_real_distribution<double> hair(-0.0006, 0.0006);
    int bad = 0;
    int good = 0;
    for (int i = 0; i < 4000; ++i) {
        mapgen::Vec3 n{unit(rng), unit(rng), unit(rng)};
        if (mapgen::length(n) < 0.1) {
            continue;
        }
        n = mapgen::scale(n, 1.0 / mapgen::length(n));
        // Two axes on the plane, and a square with a corner halfway up its
        // first side, a hair in or out of it.
        const mapgen::Vec3 c = mapgen::cross(n, {0.6, 0.8, 0.0});
        const mapgen::Vec3 a = mapgen::scale(c, 1.0 / mapgen::length(c));
        const mapgen::Vec3 b = mapgen::cross(n, a);
        const mapgen::Vec3 o{far(rng), far(rng), far(rng)};
        const double side = 0.05 + (i % 7) * 2.0;
        const auto at = [&](double s, double t) {
            return mapgen::add(o, mapgen::add(mapgen::scale(a, s), mapgen::scale(b, t)));
        };
        mapgen::SurfaceMap s;
        // Clockwise seen from the front, as the loader takes polygons.
        s.vertices = {at(0, 0), at(hair(rng) * side, side / 2), at(0, side), at(side, side), at(side, 0)};
        const std::vector<int> corners{0, 1, 2, 3, 4};

        std::vector<Vector> points;
        for (const mapgen::Point& p : s.vertices) {
            points.push_back({static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
        }
        std::vector<Vector*> pointers;
        for (Vector& v : points) {
            pointers.push_back(&v);
        }
        const Plane plane{{static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])}, 0.0f};
        MapFace face;
        face.plane = &plane;
        MapPolygon polygon;
        const int32_t count = static_cast<int32_t>(pointers.size());
        const bool loader = setup_texture_axes(polygon, pointers.data(), count, &face) == 1;
        const bool compiler = mapgen::loader_bad_corner(s, corners, n) < 0;
        ASSERT_EQ(compiler, loader) << "polygon " << i;
        (loader ? good : bad) += 1;
    }
    // Both answers came up often: the hairs straddle the tolerance.
    EXPECT_GT(bad, 400);
    EXPECT_GT(good, 400);
    EXPECT_EQ(capture.count("Angle magic"), bad);
}

/*
 * Tests the convex geometry that turns brushes into faces. A winding is a polygon given by its
 * points; it can be built on a plane, clipped, split, classified against a plane within
 * ON_EPSILON, and measured. Other tests cover snapping a plane and the level plane table, which
 * stores a plane and its opposite as one entry. brush_windings makes one winding per face of a
 * brush, or refuses the brush with a message naming its line and entity. The two helpers below
 * build a test square and measure which way its corners turn.
 */
#include "tools/mapgen/brush_fixture.h"
#include "tools/mapgen/geometry/brush_geometry.h"
#include "tools/mapgen/geometry/plane_table.h"
#include "tools/mapgen/geometry/vec3.h"
#include "tools/mapgen/geometry/winding.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mapgen;
using mapgen_test::box_brush;
using mapgen_test::brush_of;

namespace {

// Makes a square of side 2 * half in the plane at height z, with corners at x and y = ±half.
Winding square(double z, double half)
{
    // Clockwise seen from above.
    return Winding{{{-half, half, z}, {half, half, z}, {half, -half, z}, {-half, -half, z}}};
}

// Clockwise seen from the front: the corners turn against the normal.
double turn(const Winding& w, const Vec3& normal)
{
    // Sums the cross products of neighbouring corners, which gives twice the polygon's area along
    // its normal. For square(0, 1) each edge adds (0, 0, -2), so the sum is (0, 0, -8) and the dot
    // with +z is negative.
    Vec3 sum{};
    for (size_t i = 0; i < w.points.size(); ++i) {
        // The modulo closes the polygon by pairing the last corner with the first.
        sum = add(sum, cross(w.points[i], w.points[(i + 1) % w.points.size()]));
    }
    return dot(sum, normal);
}

} // namespace

TEST(Winding, BaseWindingLiesOnItsPlaneClockwiseFromTheFront)
{
    // Already of unit length (0.36 + 0.64 = 1), so plane_distance gives true distances.
    const Vec3 n = {0.6, 0.0, 0.8};
    const Plane plane{n, 10.0};
    const Winding w = base_winding(plane);
    ASSERT_EQ(w.points.size(), 4u);
    for (const Vec3& p : w.points) {
        EXPECT_NEAR(plane_distance(plane, p), 0.0, 1e-6);
    }
    EXPECT_LT(turn(w, n), 0.0);
    // The base winding spans far beyond any level, more than a million units on a side.
    EXPECT_GT(winding_area(w), 1e12);
}

TEST(Winding, ClipKeepsTheAskedSideAndTheCutLiesOnThePlane)
{
    const Winding w = square(0.0, 64.0);
    const Plane cut{{1.0, 0.0, 0.0}, 16.0};
    const Winding back = clip_winding(w, cut, false);
    const Winding front = clip_winding(w, cut, true);
    // The square spans x from -64 to 64, so the cut at x = 16 leaves widths of 80 behind and 48 in
    // front, each 128 tall.
    EXPECT_DOUBLE_EQ(winding_area(back), 80.0 * 128.0);
    EXPECT_DOUBLE_EQ(winding_area(front), 48.0 * 128.0);
    EXPECT_DOUBLE_EQ(winding_bounds(back).hi[0], 16.0);
    EXPECT_DOUBLE_EQ(winding_bounds(front).lo[0], 16.0);
    // Both pieces keep the original's clockwise order seen from +z.
    EXPECT_LT(turn(back, {0, 0, 1}), 0.0);
    EXPECT_LT(turn(front, {0, 0, 1}), 0.0);

    // A slanted cut: both pieces together are the whole.
    const Plane slant{{std::sqrt(0.5), std::sqrt(0.5), 0.0}, 10.0};
    Winding f;
    Winding b;
    split_winding(w, slant, f, b);
    EXPECT_NEAR(winding_area(f) + winding_area(b), 128.0 * 128.0, 1e-6);
    for (const Vec3& p : f.points) {
        // Every point of the front piece is on the plane or in front of it, allowing only rounding
        // error.
        EXPECT_GE(plane_distance(slant, p), -1e-9);
    }
}

TEST(Winding, PointsWithinTheEpsilonBelongToBothSides)
{
    const Winding w = square(0.0, 64.0);
    struct Case {
        const char* why;
        Plane plane;
        WindingSide side;
    };
    // The square's edge at x = 64 sits ON_EPSILON / 2 behind the third plane, so it counts as on
    // the plane and the square is BACK. In the fourth case the edge is 2 * ON_EPSILON in front,
    // past the epsilon, so the square is CROSS.
    const Case cases[] = {
        {"wholly behind", {{1, 0, 0}, 100.0}, WindingSide::BACK},
        {"wholly in front", {{1, 0, 0}, -100.0}, WindingSide::FRONT},
        {"an edge within the epsilon is behind", {{1, 0, 0}, 64.0 + ON_EPSILON / 2}, WindingSide::BACK},
        {"an edge just past the epsilon crosses", {{1, 0, 0}, 64.0 - 2 * ON_EPSILON}, WindingSide::CROSS},
        {"lying in the plane", {{0, 0, 1}, ON_EPSILON / 2}, WindingSide::ON},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(winding_side(w, c.plane), c.side) << c.why;
    }
    // Splitting by a plane it lies in gives neither side; clipping keeps it.
    Winding f;
    Winding b;
    // Here the square lies in the plane it is split by.
    split_winding(w, {{0, 0, 1}, 0.0}, f, b);
    EXPECT_TRUE(f.empty());
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(clip_winding(w, {{0, 0, 1}, 0.0}, false).points.size(), 4u);
    // A winding touching the plane within the epsilon is not cut into a sliver.
    split_winding(w, {{1, 0, 0}, 64.0 - ON_EPSILON / 2}, f, b);
    EXPECT_TRUE(f.empty());
    EXPECT_EQ(b.points.size(), 4u);
}

TEST(Winding, CentreAndBounds)
{
    const Winding w{{{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}}};
    const Vec3 c = winding_centre(w);
    EXPECT_DOUBLE_EQ(c[0], 5.0);
    EXPECT_DOUBLE_EQ(c[1], 5.0);
    const Box b = winding_bounds(w);
    EXPECT_DOUBLE_EQ(b.hi[0], 10.0);
    EXPECT_DOUBLE_EQ(b.lo[2], 0.0);
    // Area does not depend on direction: the reversed winding still measures 10 * 10.
    EXPECT_DOUBLE_EQ(winding_area(reversed(w)), 100.0);
}

TEST(PlaneSnap, NormalsNearAnAxisAndDistancesNearAWholeNumberSnap)
{
    struct Case {
        const char* why;
        Plane in;
        Plane out;
    };
    // Normal components near zero become zero, and a distance near a whole number is rounded to it
    // (63.999 becomes 64, -16.004 becomes -16). A normal of length 2 is divided down, and its
    // distance with it: 20 becomes 10. A true slope and 3.25 are left as they are.
    const Case cases[] = {
        {"near +z", {{1e-7, -1e-7, 1.0}, 63.999}, {{0, 0, 1}, 64.0}},
        {"near -x", {{-1.0, 2e-6, 0.0}, -16.004}, {{-1, 0, 0}, -16.0}},
        {"unnormalised", {{0, 2.0, 0}, 20.0}, {{0, 1, 0}, 10.0}},
        {"a slope keeps its normal", {{0.6, 0.0, 0.8}, 8.5}, {{0.6, 0.0, 0.8}, 8.5}},
        {"far from a whole number stays", {{0, 0, 1}, 3.25}, {{0, 0, 1}, 3.25}},
    };
    for (const Case& c : cases) {
        const Plane p = snap_plane(c.in);
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_DOUBLE_EQ(p.normal[k], c.out.normal[k]) << c.why;
        }
        EXPECT_DOUBLE_EQ(p.dist, c.out.dist) << c.why;
    }
}

TEST(PlaneTable, APlaneAndItsOppositeShareAnEntry)
{
    LevelPlaneTable table;
    // The second plane is the first one facing the other way. The third snaps onto the first. The
    // slope is stored flipped, as normal {0.6, 0, 0.8} with distance -8, so its largest component
    // is positive.
    const PlaneRef up = table.add({{0, 0, 1}, 64.0});
    const PlaneRef down = table.add({{0, 0, -1}, -64.0});
    const PlaneRef near = table.add({{1e-7, 0, 1}, 64.004});
    const PlaneRef slope = table.add({{-0.6, 0, -0.8}, 8.0});
    EXPECT_EQ(table.size(), 2);
    EXPECT_EQ(up.index, down.index);
    EXPECT_FALSE(up.opposite);
    EXPECT_TRUE(down.opposite);
    EXPECT_EQ(near.index, up.index);
    EXPECT_TRUE(slope.opposite) << "kept facing +z, its largest component";
    EXPECT_DOUBLE_EQ(table.plane(slope.index).normal[2], 0.8);
    // Read through its reference, the slope plane is turned back to the way it was added, with
    // distance 8.
    EXPECT_DOUBLE_EQ(table.plane(slope).dist, 8.0);
    // The table has 2 entries, so this opposite-facing reference gets a file index of its index
    // plus 2.
    EXPECT_EQ(slope.file_index(table.size()), slope.index + 2);
}

TEST(BrushGeometry, ABoxHasSixRectangles)
{
    std::vector<Winding> w;
    std::string error;
    ASSERT_TRUE(brush_windings(box_brush({0, 0, 0}, {64, 32, 16}), w, error)) << error;
    ASSERT_EQ(w.size(), 6u);
    // The windings follow the box's faces in order: the ±x faces are 32 by 16, the ±y faces 64 by
    // 16, and the ±z faces 64 by 32.
    const double areas[6] = {32 * 16, 32 * 16, 64 * 16, 64 * 16, 64 * 32, 64 * 32};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(w[i].points.size(), 4u);
        EXPECT_DOUBLE_EQ(winding_area(w[i]), areas[i]);
    }
}

// The slope plane -x + 2z <= 0 keeps z <= x / 2, so at x = 64 the height reaches 32. The two y
// faces are therefore triangles. The slope runs sqrt(64² + 32²) long and 32 wide.
TEST(BrushGeometry, AWedgeHasTwoTrianglesAndASlope)
{
    // A ramp rising toward +x: floor, back wall at x = 64, sides, and the slope.
    const mapgen::LevelBrush wedge = brush_of({{{0, 0, -1}, 0},
                                               {{1, 0, 0}, 64},
                                               {{0, 1, 0}, 32},
                                               {{0, -1, 0}, 0},
                                               {{-1, 0, 2}, 0}});
    std::vector<Winding> w;
    std::string error;
    ASSERT_TRUE(brush_windings(wedge, w, error)) << error;
    EXPECT_EQ(w[2].points.size(), 3u);
    EXPECT_EQ(w[3].points.size(), 3u);
    EXPECT_NEAR(winding_area(w[4]), std::sqrt(64.0 * 64.0 + 32.0 * 32.0) * 32.0, 1e-6);
    EXPECT_LT(turn(w[4], wedge.faces[4].plane.normal), 0.0);
}

TEST(BrushGeometry, BadBrushesAreRefusedNamingTheirLineAndEntity)
{
    struct Case {
        const char* why;
        mapgen::LevelBrush brush;
        const char* message;
    };
    mapgen::LevelBrush three = box_brush({0, 0, 0}, {8, 8, 8}, 7);
    three.faces.resize(3);
    mapgen::LevelBrush outside = box_brush({0, 0, 0}, {8, 8, 8}, 7);
    outside.faces.push_back(mapgen_test::face_on({0, 0, 1}, 100));
    outside.faces.back().line = 20;
    mapgen::LevelBrush touching = box_brush({0, 0, 0}, {8, 8, 8}, 7);
    touching.faces.push_back(mapgen_test::face_on({1, 0, 1}, 16)); // touches the edge x = 8, z = 8 only
    touching.faces.back().line = 21;
    mapgen::LevelBrush open = box_brush({0, 0, 0}, {8, 8, 8}, 7);
    open.faces.pop_back();
    open.faces.push_back(mapgen_test::face_on({0, 0, 1}, 4));
    mapgen::LevelBrush empty = box_brush({0, 0, 0}, {8, 8, 8}, 7);
    empty.faces[0] = mapgen_test::face_on({1, 0, 0}, -4); // x <= -4 and x >= 0
    mapgen::LevelBrush no_plane = box_brush({0, 0, 0}, {8, 8, 8}, 7);
    no_plane.faces[2].plane.normal = {0, 0, 0};
    no_plane.entity = 3;
    const Case cases[] = {
        {"three faces", three, "line 7: entity 0: a brush needs at least four faces, this one has 3"},
        {"a plane beyond the brush", outside, "line 20: entity 0: the face cuts nothing"},
        {"a plane touching an edge", touching, "line 21: entity 0: the face cuts nothing"},
        {"open below", open, ": entity 0: the brush is open"},
        {"planes leaving nothing", empty, ": entity 0: the brush is empty"},
        {"a face without a plane", no_plane, "line 10: entity 3: the face has no plane"},
    };
    for (const Case& c : cases) {
        std::vector<Winding> w;
        std::string error;
        // Messages are matched as substrings, so only the part given in each case is checked.
        EXPECT_FALSE(brush_windings(c.brush, w, error)) << c.why;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.why << ": " << error;
    }
}

TEST(BrushGeometry, BallsOfManyFacesHaveEveryFaceOnceAndAreOpenWithoutTheirLowerHalf)
{
    // Past a few dozen faces each face is clipped by its neighbours first;
    // a box cut by each plane in turn gives the same faces.
    const double r = 256;
    // Each ball is made of planes tangent to a sphere of radius r around the given centre.
    for (const size_t faces : {400u, 3000u}) {
        const std::vector<std::pair<Vec3, double>> planes = mapgen_test::ball_planes(faces, {100, -50, 200}, r);
        const mapgen::LevelBrush ball = brush_of(planes);
        std::vector<Winding> w;
        std::string error;
        ASSERT_TRUE(brush_windings(ball, w, error)) << error;
        ASSERT_EQ(w.size(), faces);
        std::vector<Plane> snapped;
        for (const mapgen::LevelFace& f : ball.faces) {
            snapped.push_back(snap_plane(f.plane));
        }
        // Only the 400-face ball is compared face by face with windings cut in turn from a box;
        // the 3000-face ball is checked for its faces, planes and total area.
        const std::vector<Winding> cut = faces <= 400 ? windings_cut_in_turn(snapped) : std::vector<Winding>{};
        double area = 0;
        for (size_t i = 0; i < w.size(); ++i) {
            ASSERT_FALSE(w[i].empty()) << faces << " faces: face " << i;
            if (!cut.empty()) {
                EXPECT_NEAR(winding_area(w[i]), winding_area(cut[i]), 1e-6 * winding_area(w[i])) << "face " << i;
            }
            area += winding_area(w[i]);
            for (const Vec3& x : w[i].points) {
                // The windings lie on the snapped planes, not on the planes as given.
                EXPECT_NEAR(plane_distance(snapped[i], x), 0.0, 1e-6) << faces << " faces: face " << i;
            }
        }
        // Between the sphere's surface and that of the sphere round the corners.
        EXPECT_GT(area, 4 * M_PI * r * r) << faces << " faces";
        EXPECT_LT(area, (faces < 1000 ? 1.02 : 1.005) * 4 * M_PI * r * r) << faces << " faces";

        std::vector<std::pair<Vec3, double>> upper;
        for (const auto& p : planes) {
            // Keeping only normals that point up leaves nothing closing the ball from below.
            if (p.first[2] > 0) {
                upper.push_back(p);
            }
        }
        EXPECT_FALSE(brush_windings(brush_of(upper, 7), w, error)) << faces << " faces";
        EXPECT_NE(error.find("is open on some side"), std::string::npos) << error;
    }
}

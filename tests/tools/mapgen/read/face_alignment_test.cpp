/*
 * Checks the two geometry steps a brush face goes through when it is read. plane_from_points turns
 * a face's three written points into an outward unit normal and a distance; it refuses points on
 * one line and snaps results that are nearly on an axis. face_texture_axes turns a face's
 * alignment into s and t texture axes with offsets, taken from the standard form's rotation and
 * scales or from the valve form's written axes. Each table case runs through the shared helpers,
 * so a failing component names its case.
 */
#include "tools/mapgen/read/face_alignment.h"
#include "tools/mapgen/geometry/vec3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using mapgen::Vec3;

// Builds a standard-form face with the offsets fixed at 16 and -8, so every case can check that
// the offsets pass through untouched while rotation and scales vary.
mapgen::BrushMapFace standard(const double rotation, const double xs = 1.0, const double ys = 1.0)
{
    mapgen::BrushMapFace f;
    f.x_offset = 16.0;
    f.y_offset = -8.0;
    f.rotation = rotation;
    f.x_scale = xs;
    f.y_scale = ys;
    return f;
}

// EXPECT_DOUBLE_EQ allows only about four ULPs, so an expected 0 demands a component that is
// practically exactly zero; a quarter turn computed as cos(pi/2), about 6e-17, would fail.
void expect_axis(const Vec3& got, const Vec3& want, const char* what)
{
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(got[k], want[k]) << what << " component " << k;
    }
}

} // namespace

TEST(PlaneFromPoints, NormalPointsOutOfTheBrushAsTheEditorsWriteIt)
{
    struct Case {
        const char* name;
        std::array<Vec3, 3> points;
        Vec3 normal;
        double dist;
    };
    // The six faces of the box -64 -64 -16 .. 64 64 16 as TrenchBroom writes
    // them, and a ramp rising 1 in 2 toward +x.
    const double s = 1.0 / std::sqrt(5.0);
    // dist is the normal dotted with any of the points: the west face lies at x=-64 with normal
    // (-1,0,0), giving 64. The ramp passes through the origin, so its dist is 0, and (128,0,64)
    // dotted with (-s,0,2s) gives -128s+128s=0.
    const Case cases[] = {
        {"west", {{{-64, -64, -16}, {-64, -63, -16}, {-64, -64, -15}}}, {-1, 0, 0}, 64},
        {"east", {{{64, 64, 16}, {64, 64, 17}, {64, 65, 16}}}, {1, 0, 0}, 64},
        {"south", {{{-64, -64, -16}, {-64, -64, -15}, {-63, -64, -16}}}, {0, -1, 0}, 64},
        {"north", {{{64, 64, 16}, {65, 64, 16}, {64, 64, 17}}}, {0, 1, 0}, 64},
        {"bottom", {{{-64, -64, -16}, {-63, -64, -16}, {-64, -63, -16}}}, {0, 0, -1}, 16},
        {"top", {{{64, 64, 16}, {64, 65, 16}, {65, 64, 16}}}, {0, 0, 1}, 16},
        {"ramp", {{{0, 0, 0}, {0, 64, 0}, {128, 0, 64}}}, {-s, 0, 2 * s}, 0},
    };
    for (const Case& c : cases) {
        mapgen::Plane p;
        ASSERT_TRUE(mapgen::plane_from_points(c.points, p)) << c.name;
        expect_axis(p.normal, c.normal, c.name);
        EXPECT_DOUBLE_EQ(p.dist, c.dist) << c.name;
        for (const Vec3& q : c.points) {
            EXPECT_NEAR(mapgen::dot(p.normal, q), p.dist, 1e-9) << c.name << ": the points lie on the plane";
        }
    }
}

TEST(PlaneFromPoints, NoPlaneFromPointsOnOneLine)
{
    // The last case strays from a line by only 1e-12 across 131072 units, so triples that are
    // nearly collinear must be refused as well as exact ones; the third point's x is streamed to
    // tell the cases apart.
    const std::array<Vec3, 3> cases[] = {
        {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}},
        {{{5, 5, 5}, {5, 5, 5}, {6, 7, 8}}},
        {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {{{-65536, 0, 0}, {0, 0, 0}, {65536, 1e-12, 0}}},
    };
    for (const auto& points : cases) {
        mapgen::Plane p;
        EXPECT_FALSE(mapgen::plane_from_points(points, p)) << points[2][0];
    }
}

TEST(PlaneFromPoints, NearlyAxialNormalsAndDistancesAreSnapped)
{
    // Fractional points a long way off an axis leave rounding in the cross
    // product; the plane comes out exactly on the axis and integer.
    mapgen::Plane p;
    // The first point sits 1e-7 below z=32, which tilts the raw normal by about that much; the
    // EXPECT_EQs below then demand exactly 0, 0, 1 and 32, not values close to them.
    ASSERT_TRUE(mapgen::plane_from_points({{{0.1, 0.2, 31.9999999}, {0.1, 1.2, 32.0}, {1.1, 0.2, 32.0}}}, p));
    EXPECT_EQ(p.normal[0], 0.0);
    EXPECT_EQ(p.normal[1], 0.0);
    EXPECT_EQ(p.normal[2], 1.0);
    EXPECT_EQ(p.dist, 32.0);
}

TEST(FaceTextureAxes, StandardFormTakesTheNearestBasePlaneTurnedAndScaled)
{
    struct Case {
        const char* name;
        Vec3 normal;
        double rotation;
        double xs;
        double ys;
        Vec3 s;
        Vec3 t;
    };
    const double r = std::sqrt(0.5);
    const double c30 = std::cos(M_PI / 6);
    // FloorThirty: the floor's base axes (1,0,0) and (0,-1,0) turned 30 degrees give (cos30,0.5,0)
    // and (0.5,-cos30,0). ScalesDivide: an x scale of 2 halves s to 0.5, and a y scale of 0.5
    // doubles t to -2. The diagonal (r,0,r) is equally near the floor and a wall and takes the
    // floor; (0.8,0,0.6) is nearer the x wall.
    const Case cases[] = {
        {"FloorPlain", {0, 0, 1}, 0, 1, 1, {1, 0, 0}, {0, -1, 0}},
        {"CeilingPlain", {0, 0, -1}, 0, 1, 1, {1, 0, 0}, {0, -1, 0}},
        {"WestWall", {1, 0, 0}, 0, 1, 1, {0, 1, 0}, {0, 0, -1}},
        {"EastWall", {-1, 0, 0}, 0, 1, 1, {0, 1, 0}, {0, 0, -1}},
        {"SouthWall", {0, 1, 0}, 0, 1, 1, {1, 0, 0}, {0, 0, -1}},
        {"NorthWall", {0, -1, 0}, 0, 1, 1, {1, 0, 0}, {0, 0, -1}},
        {"FloorQuarterTurnExact", {0, 0, 1}, 90, 1, 1, {0, 1, 0}, {1, 0, 0}},
        {"FloorHalfTurnExact", {0, 0, 1}, 180, 1, 1, {-1, 0, 0}, {0, 1, 0}},
        {"FloorNegativeQuarter", {0, 0, 1}, -90, 1, 1, {0, -1, 0}, {-1, 0, 0}},
        {"WallThreeQuarters", {1, 0, 0}, 270, 1, 1, {0, 0, -1}, {0, -1, 0}},
        {"FloorThirty", {0, 0, 1}, 30, 1, 1, {c30, 0.5, 0}, {0.5, -c30, 0}},
        {"ScalesDivide", {0, 0, 1}, 0, 2, 0.5, {0.5, 0, 0}, {0, -2, 0}},
        {"ScaleZeroCountsAsOne", {0, 0, 1}, 0, 0, 0, {1, 0, 0}, {0, -1, 0}},
        {"NegativeScaleMirrors", {0, 0, 1}, 0, -1, 1, {-1, 0, 0}, {0, -1, 0}},
        {"TieGoesToTheFloor", {r, 0, r}, 0, 1, 1, {1, 0, 0}, {0, -1, 0}},
        {"RampNearerTheWall", {0.8, 0, 0.6}, 0, 1, 1, {0, 1, 0}, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        const mapgen::TextureAxes a = mapgen::face_texture_axes(standard(c.rotation, c.xs, c.ys), c.normal);
        expect_axis(a.s_axis, c.s, c.name);
        expect_axis(a.t_axis, c.t, c.name);
        EXPECT_EQ(a.s_offset, 16.0) << c.name;
        EXPECT_EQ(a.t_offset, -8.0) << c.name;
    }
}

TEST(FaceTextureAxes, ValveFormTakesTheWrittenAxesOverTheirScales)
{
    mapgen::BrushMapFace f;
    f.valve = true;
    f.u = {0.6, 0.8, 0, 12};
    f.v = {0, 0, -1, -4};
    f.rotation = 37; // only what the editor shows
    f.x_scale = 0.5;
    f.y_scale = 0;
    // u (0.6,0.8,0) divided by x_scale 0.5 gives (1.2,1.6,0). y_scale 0 counts as 1, so v stays
    // (0,0,-1). The fourth number of each becomes the offset.
    const mapgen::TextureAxes a = mapgen::face_texture_axes(f, {0.8, -0.6, 0});
    expect_axis(a.s_axis, {1.2, 1.6, 0}, "s");
    expect_axis(a.t_axis, {0, 0, -1}, "t");
    EXPECT_EQ(a.s_offset, 12.0);
    EXPECT_EQ(a.t_offset, -4.0);
}

TEST(FaceTextureAxes, AnAxialFaceLooksTheSameInBothForms)
{
    // The editor converts a map between the forms; a face not turned keeps its texels.
    const Vec3 normals[] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (const Vec3& n : normals) {
        // For the floor, scales 2 and 0.25 give s (0.5,0,0) and t (0,-4,0). Multiplying back gives
        // u (1,0,0) and v (0,-1,0), which the valve form divides by the same scales to reach the
        // same axes.
        const mapgen::TextureAxes st = mapgen::face_texture_axes(standard(0, 2, 0.25), n);
        mapgen::BrushMapFace v;
        v.valve = true;
        v.u = {st.s_axis[0] * 2, st.s_axis[1] * 2, st.s_axis[2] * 2, 16};
        v.v = {st.t_axis[0] * 0.25, st.t_axis[1] * 0.25, st.t_axis[2] * 0.25, -8};
        v.x_scale = 2;
        v.y_scale = 0.25;
        const mapgen::TextureAxes va = mapgen::face_texture_axes(v, n);
        expect_axis(va.s_axis, st.s_axis, "s");
        expect_axis(va.t_axis, st.t_axis, "t");
    }
}

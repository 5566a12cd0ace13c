// The seams between drawn polygons: a corner of one polygon on another's
// edge is added to that edge as the same vertex, only within one model;
// corners a hair apart become one; a polygon that outgrows its corners is
// cut into convex pieces of its own vertices. On a compiled level, no corner
// lies inside another polygon's edge.
#include "tools/mapgen/tree/brush_bsp.h"
#include "tools/mapgen/geometry/brush_geometry.h"
#include "tools/mapgen/faces/level_faces.h"
#include "tools/mapgen/level_fixture.h"
#include "tools/mapgen/tree/outside_fill.h"
#include "tools/mapgen/room_level_fixture.h"
#include "tools/mapgen/faces/seam_vertices.h"
#include "tools/mapgen/tree/tree_portals.h"
#include "tools/mapgen/geometry/vec3.h"

#include <gtest/gtest.h>

#include <string>

using namespace mapgen;

namespace {

// A square on z = 0 from (x0, y0) to (x1, y1), facing up, clockwise seen from above.
int square(SurfaceMap& s, double x0, double y0, double x1, double y1)
{
    return level_fixture::add_polygon(s, {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}}, {0, 0, 1}, {0, 0, 0},
                                      {1, 0, 0}, {0, 1, 0});
}

const Point& corner(const SurfaceMap& s, size_t polygon, size_t k)
{
    return s.vertices[static_cast<size_t>(s.polygons[polygon].vertices[k])];
}

// The first corner of `inside` that lies strictly within an edge of
// `outer` (not at its ends), or "" when none does.
std::string corner_inside_an_edge(const SurfaceMap& s, const SurfacePolygon& outer, const SurfacePolygon& inside)
{
    const size_t n = outer.vertices.size();
    for (size_t k = 0; k < n; ++k) {
        const Vec3& a = s.vertices[static_cast<size_t>(outer.vertices[k])];
        const Vec3& b = s.vertices[static_cast<size_t>(outer.vertices[(k + 1) % n])];
        const Vec3 d = sub(b, a);
        const double len = length(d);
        for (const int v : inside.vertices) {
            const Vec3 rel = sub(s.vertices[static_cast<size_t>(v)], a);
            const double along = dot(rel, d) / len;
            if (along > SEAM_EPSILON && along < len - SEAM_EPSILON &&
                length(cross(rel, d)) / len <= SEAM_EPSILON) {
                const Vec3& x = s.vertices[static_cast<size_t>(v)];
                return std::to_string(x[0]) + " " + std::to_string(x[1]) + " " + std::to_string(x[2]);
            }
        }
    }
    return "";
}

} // namespace

// A square beside two half squares: the halves' shared corner (64, 32) lies
// on the square's right edge. One of the halves puts it a hair off.
TEST(SeamVertices, ACornerOnANeighboursEdgeIsAddedToItAsTheSameVertex)
{
    SurfaceMap s;
    square(s, 0, 0, 64, 64);
    square(s, 64, 0, 128, 32.005);
    square(s, 64, 32, 128, 64);
    const std::vector<size_t> first = add_seam_vertices(s, {0, 0, 0}, POLYGON_CORNERS_DRAWN);
    EXPECT_EQ(first, (std::vector<size_t>{0, 1, 2, 3}));
    EXPECT_EQ(s.vertices.size(), 8u) << "each point once";
    ASSERT_EQ(s.polygons[0].vertices.size(), 5u);
    EXPECT_NEAR(length(sub(corner(s, 0, 3), {64, 32, 0})), 0.0, 0.01) << "between (64, 64) and (64, 0)";
    EXPECT_EQ(s.polygons[0].vertices[3], s.polygons[1].vertices[1]);
    EXPECT_EQ(s.polygons[0].vertices[3], s.polygons[2].vertices[0]);
    EXPECT_EQ(s.polygons[1].vertices.size(), 4u) << "the halves have no corner on their edges";
    EXPECT_EQ(s.polygons[2].vertices.size(), 4u);
}

// Three triangles whose tips lie in a row 0.015 apart: the second's tip is
// welded to the first's, and the third's, too far from the first, stays,
// though it lies as near the second's as that did to the first's.
TEST(SeamVertices, ACornerIsWeldedOnlyToOneThatStays)
{
    SurfaceMap s;
    level_fixture::add_polygon(s, {{64, 0, 0}, {32, -32, 0}, {32, 32, 0}}, {0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    level_fixture::add_polygon(s, {{64.015, 0, 0}, {96, 32, 0}, {96, -32, 0}}, {0, 0, 1}, {0, 0, 0}, {1, 0, 0},
                               {0, 1, 0});
    level_fixture::add_polygon(s, {{64.03, 0, 0}, {64.03, 0, 32}, {64.03, 32, 32}}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0},
                               {0, 0, 1});
    add_seam_vertices(s, {0, 0, 0}, POLYGON_CORNERS_DRAWN);
    ASSERT_EQ(s.polygons.size(), 3u);
    EXPECT_EQ(s.vertices.size(), 8u);
    EXPECT_EQ(s.polygons[1].vertices[0], s.polygons[0].vertices[0]);
    EXPECT_NE(s.polygons[2].vertices[0], s.polygons[0].vertices[0]);
    EXPECT_EQ(corner(s, 2, 0), (Point{64.03, 0, 0}));
}

// The same squares with the halves a mover's: the door moves away, so its
// corners have no place in the world's edges, nor the world's in its.
TEST(SeamVertices, AMoversCornersStayOutOfTheWorldsEdges)
{
    SurfaceMap s;
    square(s, 0, 0, 64, 64);
    square(s, 64, 0, 128, 32);
    square(s, 64, 32, 128, 64);
    square(s, 128, 16, 160, 48); // the world again, its corners on the mover's edge
    add_seam_vertices(s, {0, 1, 1, 0}, POLYGON_CORNERS_DRAWN);
    EXPECT_EQ(s.polygons[0].vertices.size(), 4u);
    EXPECT_EQ(s.polygons[1].vertices.size(), 4u);
    EXPECT_EQ(s.polygons[2].vertices.size(), 4u);
}

// A square with sixteen small squares along its right edge gets their 15
// inner corners: 19 in all, cut to at most 6 a piece along diagonals. The
// pieces cover the square, each convex, all of the square's own vertices.
TEST(SeamVertices, APolygonThatOutgrowsItsCornersIsCutIntoConvexPiecesOfItsVertices)
{
    SurfaceMap s;
    square(s, 0, 0, 64, 64);
    for (int i = 0; i < 16; ++i) {
        square(s, 64, 4 * i, 68, 4 * i + 4);
    }
    std::vector<int> model(s.polygons.size(), 0);
    const std::vector<size_t> first = add_seam_vertices(s, model, 6);
    const size_t vertices = s.vertices.size();
    ASSERT_GE(first[1], 4u) << "19 corners in pieces of 6";
    EXPECT_EQ(first.back(), s.polygons.size());
    EXPECT_EQ(first[2] - first[1], 1u) << "the small squares stay whole";
    double area = 0.0;
    for (size_t p = 0; p < first[1]; ++p) {
        const SurfacePolygon& piece = s.polygons[p];
        ASSERT_LE(piece.vertices.size(), 6u);
        const size_t n = piece.vertices.size();
        for (size_t k = 0; k < n; ++k) {
            const Vec3& a = corner(s, p, k);
            const Vec3& b = corner(s, p, (k + 1) % n);
            const Vec3& c = corner(s, p, (k + 2) % n);
            EXPECT_LE(cross(sub(b, a), sub(c, b))[2], 1e-9) << "piece " << p << " turns clockwise seen from above";
            area += (a[0] * b[1] - b[0] * a[1]) / -2.0;
        }
        EXPECT_GE(piece.s_lo, 0.0);
        EXPECT_LE(piece.s_hi, 64.0);
    }
    EXPECT_NEAR(area, 64.0 * 64.0, 1e-9);
    EXPECT_EQ(s.vertices.size(), vertices) << "no new vertex";
}

// Two boxes on a room's floor side by side, the second lower and narrower:
// its top's and sides' corners lie on the first's side, the floor's cells
// are cut along both. No world corner stays inside another polygon's edge.
TEST(SeamVertices, OnACompiledLevelNoCornerLiesInsideAnotherPolygonsEdge)
{
    LevelModel level = mapgen_test::empty_level();
    mapgen_test::add_room(level, {0, 0, 0}, {512, 512, 192});
    mapgen_test::add_start(level, {400, 400, 64});
    level.brushes.push_back(level_fixture::box({100, 100, 0}, {200, 200, 64}));
    level.brushes.push_back(level_fixture::box({200, 130, 0}, {260, 170, 32}));
    std::vector<std::vector<Winding>> windings(level.brushes.size());
    std::string error;
    for (size_t b = 0; b < level.brushes.size(); ++b) {
        ASSERT_TRUE(brush_windings(level.brushes[b], windings[b], error)) << error;
    }
    BuildTree tree = build_brush_tree(level, windings);
    make_tree_portals(tree);
    std::vector<Vec3> leak;
    ASSERT_TRUE(fill_outside(tree, level, leak, error)) << error;
    LevelBsp bsp = flatten_tree(tree);
    std::vector<int> models;
    const SurfaceMap s = build_level_surfaces(level, windings, bsp, models);
    size_t added = 0;
    for (size_t i = 0; i < s.polygons.size(); ++i) {
        for (size_t j = 0; j < s.polygons.size(); ++j) {
            EXPECT_EQ(corner_inside_an_edge(s, s.polygons[i], s.polygons[j]), "")
                << "a corner of polygon " << j << " inside an edge of polygon " << i;
        }
        added += s.polygons[i].vertices.size() > 4 ? 1 : 0;
    }
    EXPECT_GT(added, 0u) << "the first box's side takes the second's corners";
    for (size_t a = 0; a < s.vertices.size(); ++a) {
        for (size_t b = a + 1; b < s.vertices.size(); ++b) {
            EXPECT_GT(length(sub(s.vertices[a], s.vertices[b])), SEAM_EPSILON) << "one vertex a point";
        }
    }
}

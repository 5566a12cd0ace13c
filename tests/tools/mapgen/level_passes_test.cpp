// The compiler's passes one by one: texture mapping, visibility over brush
// portals, the route graph, movers, and the limits a drawn polygon keeps.
#include "tools/mapgen/tree/brush_bsp.h"
#include "tools/mapgen/geometry/brush_geometry.h"
#include "tools/mapgen/level_compiler.h"
#include "tools/mapgen/faces/level_faces.h"
#include "tools/mapgen/tree/outside_fill.h"
#include "tools/mapgen/vis/portal_vis.h"
#include "tools/mapgen/room_level_fixture.h"
#include "tools/mapgen/tree/tree_portals.h"
#include "tools/mapgen/geometry/vec3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace mapgen;
using namespace mapgen_test;

namespace {

// Runs the tree passes in the order each needs: every brush's windings, the brush tree built from
// them, the tree's portals, then the outside fill, and finally the flattened tree. Failures are
// EXPECTs, not ASSERTs, so the function can still return a value; the leak points the fill reports
// are dropped.
LevelBsp compiled_tree(const LevelModel& level)
{
    std::vector<std::vector<Winding>> windings(level.brushes.size());
    std::string error;
    for (size_t b = 0; b < level.brushes.size(); ++b) {
        EXPECT_TRUE(brush_windings(level.brushes[b], windings[b], error)) << error;
    }
    BuildTree tree = build_brush_tree(level, windings);
    make_tree_portals(tree);
    std::vector<Vec3> leak;
    EXPECT_TRUE(fill_outside(tree, level, leak, error)) << error;
    return flatten_tree(tree);
}

// Returns the named file's lines, leaving out those starting with '#'. Empty lines are kept, so
// they count toward the indices the tests use. A missing file gives an empty vector.
std::vector<std::string> lines_of(const MapFiles& files, const std::string& name)
{
    const MapFile* f = files.find(name);
    std::istringstream in(f != nullptr ? std::string(f->bytes.begin(), f->bytes.end()) : std::string());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] != '#') {
            out.push_back(line);
        }
    }
    return out;
}

} // namespace

// For each plane and its axes, checks three things: face_mapping's origin lies on the plane, u and
// v lie in it, and origin + s·u + t·v reads back as texel (s, t) through the axes and their
// offsets.
TEST(FaceMapping, EveryPointOfThePlaneMapsBackToItsTexel)
{
    struct Case {
        const char* why;
        Plane plane;
        TextureAxes axes;
    };
    // sqrt(0.5) is the component of a unit vector at 45 degrees, used for the slope's normal and
    // the rotated axes.
    const double r = std::sqrt(0.5);
    const Case cases[] = {
        {"a floor, one texel a unit", {{0, 0, 1}, 16}, {{1, 0, 0}, 8, {0, -1, 0}, -4}},
        {"a wall, half scale", {{-1, 0, 0}, -64}, {{0, 2, 0}, 0, {0, 0, -2}, 32}},
        {"a slope, floor axes projected", {{-r, 0, r}, 10}, {{1, 0, 0}, 3, {0, -1, 0}, 0}},
        {"rotated axes", {{0, 0, 1}, 0}, {{r, r, 0}, 0, {r, -r, 0}, 5}},
        {"skewed axes", {{0, 1, 0}, 100}, {{1, 0, 0.5}, 2, {0, 0, -1}, 7}},
    };
    for (const Case& c : cases) {
        Vec3 origin;
        Vec3 u;
        Vec3 v;
        ASSERT_TRUE(face_mapping(c.plane, c.axes, origin, u, v)) << c.why;
        EXPECT_NEAR(plane_distance(c.plane, origin), 0.0, 1e-9) << c.why;
        EXPECT_NEAR(dot(u, c.plane.normal), 0.0, 1e-9) << c.why;
        EXPECT_NEAR(dot(v, c.plane.normal), 0.0, 1e-9) << c.why;
        // Nine (s, t) pairs, including negative and far ones, so a mapping that is right only near
        // the origin fails.
        for (const double s : {0.0, 13.0, -40.0}) {
            for (const double t : {0.0, 7.5, 100.0}) {
                const Vec3 x = add(origin, add(scale(u, s), scale(v, t)));
                EXPECT_NEAR(dot(x, c.axes.s_axis) + c.axes.s_offset, s, 1e-6) << c.why;
                EXPECT_NEAR(dot(x, c.axes.t_axis) + c.axes.t_offset, t, 1e-6) << c.why;
            }
        }
    }
    Vec3 origin;
    Vec3 u;
    Vec3 v;
    // An s axis along the plane's normal gives no direction on the plane, so face_mapping must
    // report failure.
    EXPECT_FALSE(face_mapping({{0, 0, 1}, 0}, {{0, 0, 1}, 0, {0, -1, 0}, 0}, origin, u, v))
        << "an axis along the normal maps nothing";
}

TEST(LevelVisibility, ARoomAroundTwoCornersIsHidden)
{
    // A and C side by side below a long room B; each opens into B at its far end.
    LevelModel level = empty_level();
    // A spans x 0..256 and C spans x 528..784, both open on high y; B spans y 272..528 and is open
    // on low y. The three brushes of the y 256..272 wall leave doorways at x 0..32 and x 752..784.
    add_room(level, {0, 0, 0}, {256, 256, 128}, 10, ALL_SIDES & ~HIGH_Y);
    add_room(level, {528, 0, 0}, {784, 256, 128}, 100, ALL_SIDES & ~HIGH_Y);
    add_room(level, {0, 272, 0}, {784, 528, 128}, 200, ALL_SIDES & ~LOW_Y);
    level.brushes.push_back(box_brush({-16, 256, -16}, {0, 272, 144}, 300));
    level.brushes.push_back(box_brush({32, 256, -16}, {752, 272, 144}, 301));
    level.brushes.push_back(box_brush({784, 256, -16}, {800, 272, 144}, 302));
    add_start(level, {128, 128, 64});
    const LevelBsp bsp = compiled_tree(level);
    const VisibleSets pvs = compute_pvs(bsp);
    const int a = bsp.cell_at({128, 128, 64});
    const int b = bsp.cell_at({392, 400, 64});
    const int c = bsp.cell_at({656, 128, 64});
    ASSERT_FALSE(bsp.cells[static_cast<size_t>(a)].solid);
    ASSERT_FALSE(bsp.cells[static_cast<size_t>(c)].solid);
    // A cell's visible set is indexed by cell number; cell_in tests whether cell `to` is in it.
    const auto sees = [&](int from, int to) { return cell_in(pvs[static_cast<size_t>(from)], to); };
    EXPECT_TRUE(sees(a, a));
    EXPECT_TRUE(sees(a, b) || sees(b, a));
    EXPECT_EQ(sees(a, b), sees(b, a)) << "seeing is mutual";
    EXPECT_FALSE(sees(a, c));
    EXPECT_FALSE(sees(c, a));
    EXPECT_TRUE(sees(b, c));
    // (16, 264) and (768, 264) lie in the middle of the two gaps in the wall strip.
    EXPECT_TRUE(sees(b, bsp.cell_at({16, 264, 64})) && sees(b, bsp.cell_at({768, 264, 64}))) << "B sees both doorways";
    // A solid cell must see nothing: every entry of its set is zero.
    for (size_t cell = 0; cell < bsp.cells.size(); ++cell) {
        if (bsp.cells[cell].solid) {
            EXPECT_EQ(std::count(pvs[cell].begin(), pvs[cell].end(), 0), static_cast<long>(pvs[cell].size()));
        }
    }
}

TEST(LevelRouteGraph, FromTheLevelsNodesOrFromItsCellsAndPortals)
{
    LevelModel level = box_room();
    level.brushes.push_back(box_brush({100, -16, -16}, {116, 200, 144}, 400)); // a wall part way across
    MapFiles files;
    CompileReport report;
    std::string error;
    ASSERT_TRUE(compile_level(level, files, report, error)) << error;
    const std::vector<std::string> cells_graph = lines_of(files, "graph.txt");
    // Finds the summary line "what: N" and returns N, or -1 when no such line exists.
    const auto figure = [&](const std::string& what) {
        for (const std::string& s : report.summary) {
            if (s.rfind(what + ": ", 0) == 0) {
                return std::stoi(s.substr(what.size() + 2));
            }
        }
        return -1;
    };
    ASSERT_GE(cells_graph.size(), 7u);
    EXPECT_EQ(std::stoi(cells_graph[1]), figure("portals") + figure("open cells")) << "a node a portal and a cell";
    EXPECT_EQ(std::stoi(cells_graph[2]), 2 * figure("portals")) << "each portal joined to its two cells";
    EXPECT_EQ(std::stoi(cells_graph[5]), figure("portals")) << "the portals are the routers";

    // Node a links to node 1 and b links to nodes 2 and 0, so the a-b link is named twice; c names
    // no links.
    level.route = {{"a", {50, 50, 24}, {1}, 5}, {"b", {50, 240, 24}, {2, 0}, 6}, {"c", {200, 240, 24}, {}, 7}};
    ASSERT_TRUE(compile_level(level, files, report, error)) << error;
    const std::vector<std::string> route = lines_of(files, "graph.txt");
    ASSERT_GE(route.size(), 7u);
    EXPECT_EQ(route[1], "3");
    EXPECT_EQ(route[2], "2") << "a-b once though both name it, and b-c";
    EXPECT_EQ(route[5], "3");
    EXPECT_EQ(route[7], "50 50 24");
    const std::string edge = route[7 + 3 * 3];
    EXPECT_EQ(edge, "0 1 0xff 190");
}

TEST(LevelMovers, AMoverIsAModelOfItsOwnDrawnWhole)
{
    LevelModel plain = box_room();
    LevelModel level = box_room();
    LevelBrush door = box_brush({120, 120, 0}, {136, 200, 96}, 500, BrushRole::MOVER);
    // Ties the door to level.movers[0].
    door.mover = 0;
    level.brushes.push_back(door);
    level.movers = {"door"};
    MapFiles files;
    CompileReport report;
    std::string error;
    // The plain room is compiled first, so the mover's effect on the summary can be compared line
    // by line.
    ASSERT_TRUE(compile_level(plain, files, report, error)) << error;
    const std::vector<std::string> plain_summary = report.summary;
    ASSERT_TRUE(compile_level(level, files, report, error)) << error;
    EXPECT_EQ(report.summary[4], plain_summary[4]) << "the mover cuts no cell";
    const std::vector<std::string> geometry = lines_of(files, "geometry.txt");
    EXPECT_EQ(geometry[1], "2");
    EXPECT_EQ(geometry[8], "0 0 0 6") << "the mover's six faces, its bottom on the floor too";
    const std::vector<std::string> rtrees = lines_of(files, "rtrees.txt");
    EXPECT_EQ(rtrees[1], "2");
    EXPECT_EQ(rtrees[7], "120 120 0 136 200 96");
}

TEST(LevelLimits, NoPolygonSpansMoreThanItsLightmapOrHasMoreThan59Corners)
{
    // Scaling the axes by 4 gives 4 texels a unit. The 2048-unit floor then spans 8192 texels, and
    // each pillar top, 200 across, spans 800.
    for (const double texels_a_unit : {1.0, 4.0}) {
        LevelModel level = empty_level();
        add_room(level, {0, 0, 0}, {2048, 1024, 128});
        add_start(level, {64, 64, 64});
        // Short round pillars of 80 and 62 sides: their tops have as many
        // corners. The software renderer's clipping to the view adds up to
        // four, and it drops an outline of 64: 62 is too many.
        for (const int sides : {80, 62}) {
            // Each pillar is centred on the floor with radius 100, its sides the planes n·x =
            // n·centre + 100, from z 0 to 32.
            const Vec3 centre{sides == 80 ? 512.0 : 1536.0, 512, 0};
            std::vector<std::pair<Vec3, double>> planes = {{{0, 0, 1}, 32}, {{0, 0, -1}, 0}};
            for (int i = 0; i < sides; ++i) {
                // n is the outward unit normal of side i, at i/sides of a full turn.
                const double a = 2 * M_PI * i / sides;
                const Vec3 n{std::cos(a), std::sin(a), 0};
                planes.push_back({n, dot(n, centre) + 100});
            }
            level.brushes.push_back(brush_of(planes, 600 + sides));
        }
        for (LevelBrush& b : level.brushes) {
            for (LevelFace& f : b.faces) {
                // A texel is dot(x, axis) + offset, so scaling the axes alone multiplies every
                // texel coordinate; the offsets stay as they are.
                f.axes.s_axis = scale(f.axes.s_axis, texels_a_unit);
                f.axes.t_axis = scale(f.axes.t_axis, texels_a_unit);
            }
        }
        // The windings are built again here because build_level_surfaces needs them, and
        // compiled_tree keeps its own to itself.
        std::vector<std::vector<Winding>> windings(level.brushes.size());
        std::string error;
        for (size_t b = 0; b < level.brushes.size(); ++b) {
            ASSERT_TRUE(brush_windings(level.brushes[b], windings[b], error)) << error;
        }
        LevelBsp bsp = compiled_tree(level);
        std::vector<int> models;
        const SurfaceMap s = build_level_surfaces(level, windings, bsp, models);
        size_t most = 0;
        for (const SurfacePolygon& p : s.polygons) {
            most = std::max(most, p.vertices.size());
            EXPECT_LE(p.s_hi - p.s_lo, POLYGON_SPAN_MAX);
            EXPECT_LE(p.t_hi - p.t_lo, POLYGON_SPAN_MAX);
        }
        EXPECT_LE(most, POLYGON_CORNERS_DRAWN);
        // Only at one texel a unit: this bounds how finely the 80-corner top may be cut to meet
        // the corner limit.
        if (texels_a_unit == 1.0) {
            EXPECT_GE(most, 30u) << "the pillar's top is halved, not shattered";
        }
    }
}

// The tree round a brush of thousands of faces: solid behind them, open air
// in front of every face, and shallow enough for the engine.
// Such a brush was weighed against each of its faces, side by side, at each
// node of that chain: minutes before the first level of a few thousand faces
// was done.
#include "tools/mapgen/geometry/brush_geometry.h"
#include "tools/mapgen/room_level_fixture.h"
#include "tools/mapgen/tree/brush_bsp.h"

#include <gtest/gtest.h>

#include <cmath>

using mapgen::Vec3;

TEST(BrushTree, ABrushOfThousandsOfFacesIsSolidBehindThemAndOpenInFrontOfEach)
{
    const Vec3 centre{0, 0, 640};
    std::vector<std::pair<Vec3, double>> prism; // 1,000 sides round the z axis, all their normals level
    for (int i = 0; i < 1000; ++i) {
        const double a = 2 * M_PI * i / 1000;
        prism.push_back({{std::cos(a), std::sin(a), 0}, 192});
    }
    prism.push_back({{0, 0, 1}, 640 + 128});
    prism.push_back({{0, 0, -1}, -(640 - 128)});
    const struct {
        const char* why;
        std::vector<std::pair<Vec3, double>> planes;
    } cases[] = {
        {"a ball of 3,000 faces", mapgen_test::ball_planes(3000, centre, 192)},
        {"a prism of 1,000 sides", prism},
    };
    for (const auto& c : cases) {
        mapgen::LevelModel level = mapgen_test::empty_level();
        mapgen_test::add_room(level, {-640, -640, 0}, {640, 640, 1280});
        level.brushes.push_back(mapgen_test::brush_of(c.planes, 100));
        std::vector<std::vector<mapgen::Winding>> windings(level.brushes.size());
        std::string error;
        for (size_t b = 0; b < level.brushes.size(); ++b) {
            ASSERT_TRUE(mapgen::brush_windings(level.brushes[b], windings[b], error)) << c.why << ": " << error;
        }
        const mapgen::BuildTree tree = mapgen::build_brush_tree(level, windings);
        const auto solid = [&tree](const Vec3& p) { return tree.nodes[static_cast<size_t>(tree.leaf_at(p))].solid; };
        size_t open_within = 0;
        size_t solid_before = 0;
        for (const auto& [n, dist] : c.planes) {
            // The plane's point nearest the centre, a unit behind it and a unit in front.
            const double along = dist - (n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2]);
            const Vec3 on{centre[0] + along * n[0], centre[1] + along * n[1], centre[2] + along * n[2]};
            open_within += solid({on[0] - n[0], on[1] - n[1], on[2] - n[2]}) ? 0 : 1;
            solid_before += solid({on[0] + n[0], on[1] + n[1], on[2] + n[2]}) ? 1 : 0;
        }
        EXPECT_EQ(open_within, 0u) << c.why;
        EXPECT_EQ(solid_before, 0u) << c.why;
        // Cut through its middle, not a node a face: well within what the engine follows.
        EXPECT_LT(tree.depth(), mapgen::LEVEL_TREE_DEPTH_MAX / 2) << c.why;
    }
}

// The fill from outside through a wall of two brushes with a slit between
// them: a slit thinner than a crack (brushes a maker set a hair apart, or
// turned and saved through rounded corners) seals; a wider one leaks. The
// portals keep openings of any size for the lines of sight through them:
// the fill alone tells cracks from openings.
#include "tools/mapgen/geometry/brush_geometry.h"
#include "tools/mapgen/room_level_fixture.h"
#include "tools/mapgen/tree/brush_bsp.h"
#include "tools/mapgen/tree/outside_fill.h"
#include "tools/mapgen/tree/tree_portals.h"

#include <gtest/gtest.h>

namespace {

using mapgen::Vec3;

// The box room with its +x wall in two brushes, `slit` apart along y.
mapgen::LevelModel slit_room(double slit)
{
    mapgen::LevelModel level = mapgen_test::empty_level();
    mapgen_test::add_room(level, {0, 0, 0}, {256, 256, 128}, 10, mapgen_test::ALL_SIDES & ~mapgen_test::HIGH_X);
    level.brushes.push_back(mapgen_test::box_brush({256, -16, -16}, {272, 128, 144}, 100));
    level.brushes.push_back(mapgen_test::box_brush({256, 128 + slit, -16}, {272, 272, 144}, 101));
    mapgen_test::add_start(level, {128, 128, 64});
    return level;
}

} // namespace

TEST(OutsideFill, ASlitThinnerThanACrackSealsAndAWiderOneLeaks)
{
    const struct {
        double slit;
        bool leaks;
    } cases[] = {{0.003, false}, {0.05, false}, {0.09, false}, {0.5, true}, {4.0, true}};
    for (const auto& c : cases) {
        const mapgen::LevelModel level = slit_room(c.slit);
        std::vector<std::vector<mapgen::Winding>> windings(level.brushes.size());
        std::string error;
        for (size_t b = 0; b < level.brushes.size(); ++b) {
            ASSERT_TRUE(mapgen::brush_windings(level.brushes[b], windings[b], error)) << error;
        }
        mapgen::BuildTree tree = mapgen::build_brush_tree(level, windings);
        mapgen::make_tree_portals(tree);
        std::vector<Vec3> leak;
        EXPECT_EQ(!mapgen::fill_outside(tree, level, leak, error), c.leaks) << "slit " << c.slit << ": " << error;
    }
}

TEST(OutsideFill, CracksAreThinOrSmallOpenings)
{
    const auto winding = [](std::vector<Vec3> points) { return mapgen::Winding{std::move(points)}; };
    // A long sliver, a small triangle, a square of a unit and a long strip a few tenths wide.
    EXPECT_TRUE(mapgen::is_crack(winding({{8, 1344, 288}, {8.0012, 1344.0025, 288}, {128, 1344.0025, 288}, {128, 1344, 288}})));
    EXPECT_TRUE(mapgen::is_crack(winding({{0, 0, 0}, {0.4, 0, 0}, {0, 0.4, 0}})));
    EXPECT_FALSE(mapgen::is_crack(winding({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})));
    EXPECT_FALSE(mapgen::is_crack(winding({{0, 0, 0}, {0, 0, 64}, {0, 0.3, 64}, {0, 0.3, 0}})));
}

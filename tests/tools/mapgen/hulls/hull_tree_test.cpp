#include "tools/mapgen/level_fixture.h"
#include "tools/mapgen/geometry/brush_geometry.h"
#include "tools/mapgen/hulls/hull_brushes.h"
#include "tools/mapgen/hulls/hull_tree.h"
#include "tools/mapgen/write/map_check.h"
#include "tools/mapgen/write/map_writers.h"
#include "tools/mapgen/common/worker_pool.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace level_fixture;
using mapgen::BrushRole;

namespace {

const std::array<double, 3> HULLS[] = {{0, 0, 0}, {8, 8, 8}, {16, 16, 28}};

struct Built {
    mapgen::VolumeMap map;
    uint32_t root = 0;
};

Built world_tree(const mapgen::LevelModel& level, const std::array<double, 3>& hull)
{
    Built b;
    b.root = mapgen::build_hull_tree(mapgen::hull_brushes(level, 0, hull), mapgen::Box{{-4096, -4096, -4096}, {4096, 4096, 4096}},
                                     b.map);
    return b;
}

// The faces of the brush grown by the hull: the planes that bound it in more
// than an edge.
size_t grown_faces(const mapgen::LevelBrush& brush, const std::array<double, 3>& hull)
{
    size_t faces = 0;
    for (const mapgen::Winding& w : mapgen::windings_of_planes(mapgen::grow_brush(mapgen::brush_planes(brush), hull).planes)) {
        faces += w.empty() ? 0 : 1;
    }
    return faces;
}

mapgen::LevelBrush with_contents(mapgen::LevelBrush b, BrushRole role, int32_t contents)
{
    b.role = role;
    b.contents = contents;
    return b;
}

struct LoneCase {
    const char* name;
    mapgen::LevelBrush brush;
};

void PrintTo(const LoneCase& c, std::ostream* os) { *os << c.name; }

class LoneBrush : public ::testing::TestWithParam<LoneCase> {};

} // namespace

// A brush alone in the tree is split on nothing but its own faces, once
// each, and the space outside it shares one leaf however many faces bound it.
TEST_P(LoneBrush, TakesOneNodeForEachFaceOfItsGrownShapeAndTwoLeaves)
{
    mapgen::LevelModel level;
    level.brushes = {GetParam().brush};
    for (const std::array<double, 3>& hull : HULLS) {
        SCOPED_TRACE("hull " + std::to_string(hull[0]) + " " + std::to_string(hull[1]) + " " + std::to_string(hull[2]));
        const Built b = world_tree(level, hull);
        EXPECT_EQ(b.map.nodes.size(), grown_faces(level.brushes[0], hull));
        ASSERT_EQ(b.map.leaves.size(), 2u);
        EXPECT_NE(b.map.leaves[0].contents, b.map.leaves[1].contents);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, LoneBrush,
    ::testing::Values(LoneCase{"Box", box({0, 0, 0}, {64, 32, 16})}, LoneCase{"Ramp", wedge({0, 0, 0}, {128, 64, 48})},
                      LoneCase{"DiamondPillar",
                               mapgen_test::brush_of({{{1, 1, 0}, 32}, {{1, -1, 0}, 32}, {{-1, 1, 0}, 32},
                                                      {{-1, -1, 0}, 32}, {{0, 0, 1}, 96}, {{0, 0, -1}, 0}})},
                      LoneCase{"Spike", mapgen_test::brush_of({{{1, 1, 1}, 30}, {{-1, 0, 0}, 0}, {{0, -1, 0}, 0},
                                                               {{0, 0, -1}, 0}})}),
    [](const ::testing::TestParamInfo<LoneCase>& i) { return std::string(i.param.name); });

// Brushes that leave the solid the one box it is cost the tree no node of
// their own: those inside a greater solid tell no point apart, and where
// two make one box the splits between them come to one answer on both sides.
TEST(HullTree, BrushesThatLeaveTheSolidOneBoxCostNothing)
{
    const struct {
        const char* name;
        std::vector<mapgen::LevelBrush> brushes;
    } cases[] = {
        {"a box inside another", {box({0, 0, 0}, {256, 256, 256}), box({32, 32, 32}, {96, 96, 96})}},
        {"water and a detail ramp inside a box",
         {box({0, 0, 0}, {256, 256, 256}), with_contents(box({100, 40, 40}, {200, 90, 90}), BrushRole::LIQUID, 60),
          with_contents(wedge({40, 120, 40}, {200, 200, 120}), BrushRole::DETAIL, mapgen::VOLUME_SOLID)}},
        {"two boxes overlapping into one", {box({0, 0, 0}, {100, 100, 100}), box({50, 0, 0}, {150, 100, 100})}},
    };
    for (const auto& c : cases) {
        mapgen::LevelModel level;
        level.brushes = c.brushes;
        for (const std::array<double, 3>& hull : HULLS) {
            const Built b = world_tree(level, hull);
            EXPECT_EQ(b.map.nodes.size(), 6u) << c.name << ", hull " << hull[0];
            EXPECT_EQ(b.map.leaves.size(), 2u) << c.name << ", hull " << hull[0];
        }
    }
}

// A trigger zone inside a solid still lists its number there.
TEST(HullTree, AZoneInsideASolidListsItsNumber)
{
    mapgen::LevelModel level;
    level.brushes = {box({0, 0, 0}, {256, 256, 256}),
                     with_contents(box({40, 40, 140}, {80, 80, 180}), BrushRole::TRIGGER, 9)};
    const Built b = world_tree(level, HULLS[0]);
    EXPECT_EQ(b.map.nodes.size(), 12u);
    ASSERT_EQ(b.map.leaves.size(), 3u);
    int zones = 0;
    for (const mapgen::VolumeLeaf& l : b.map.leaves) {
        if (!l.triggers.empty()) {
            ++zones;
            EXPECT_EQ(l.contents, mapgen::VOLUME_SOLID);
            EXPECT_EQ(l.triggers, std::vector<int32_t>{9});
        }
    }
    EXPECT_EQ(zones, 1);
}

// Rooms' worth of brushes, more than a worker builds alone: the tops of the
// trees are split on the workers in whatever order they come free, and the
// subtrees put in place after, so that volume.txt is the same bytes on one
// worker or many, and answers as the grown brushes do.
TEST(HullTree, ManyBrushesGiveTheSameFileOnAnyNumberOfWorkers)
{
    mapgen::LevelModel level;
    level.movers = {"door"};
    std::mt19937 random(11);
    std::uniform_int_distribution<int> size(8, 96);
    for (int i = 0; i < 600; ++i) {
        const Vec3 lo{64.0 * (i % 24), 64.0 * (i / 24), double(size(random))};
        const Vec3 hi{lo[0] + size(random), lo[1] + size(random), lo[2] + size(random)};
        mapgen::LevelBrush b = i % 5 == 0 ? wedge(lo, hi) : box(lo, hi);
        if (i % 13 == 0) {
            b = with_contents(b, BrushRole::TRIGGER, 1 + i % 4);
        } else if (i % 17 == 0) {
            b = with_contents(b, BrushRole::LIQUID, 60);
        } else if (i % 101 == 0) {
            b.role = BrushRole::MOVER;
            b.mover = 0;
        }
        level.brushes.push_back(b);
    }
    std::string first;
    for (const unsigned threads : {1u, 3u, 8u}) {
        mapgen::set_worker_threads(threads);
        const mapgen::VolumeMap volume = mapgen::build_volume(level);
        ASSERT_FALSE(volume.too_large);
        const std::string text = mapgen::write_volume(volume, 0);
        if (first.empty()) {
            first = text;
            EXPECT_GT(volume.nodes.size(), 3000u);
            std::string error;
            EXPECT_TRUE(mapgen::check_volume_file(level, volume, 0, text, error)) << error;
        } else {
            EXPECT_TRUE(text == first) << "volume.txt differs on " << threads << " workers";
        }
    }
    mapgen::set_worker_threads(0);
}

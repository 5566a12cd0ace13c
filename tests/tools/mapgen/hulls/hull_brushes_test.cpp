#include "tools/mapgen/level_fixture.h"
#include "tools/mapgen/geometry/brush_geometry.h"
#include "tools/mapgen/hulls/hull_brushes.h"
#include "tools/mapgen/write/map_check.h"
#include "tools/mapgen/write/map_writers.h"
#include "tools/mapgen/hulls/volume_map.h"
#include "tools/mapgen/geometry/vec3.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace level_fixture;

namespace {

// Whether the box of half size h around p and the brush share a space:
// their planes together still enclose a solid (a box of no size is taken a
// hair wide, well within the margin the test leaves at the surface).
bool box_meets_brush(const mapgen::LevelBrush& brush, const Vec3& p, std::array<double, 3> h)
{
    for (double& side : h) {
        side = std::max(side, 0.05);
    }
    std::vector<mapgen::Plane> planes = mapgen::brush_planes(brush);
    for (size_t k = 0; k < 3; ++k) {
        Vec3 n{};
        n[k] = 1.0;
        planes.push_back({n, p[k] + h[k]});
        n[k] = -1.0;
        planes.push_back({n, -(p[k] - h[k])});
    }
    int faces = 0;
    for (const mapgen::Winding& w : mapgen::windings_of_planes(planes)) {
        faces += w.empty() ? 0 : 1;
    }
    return faces >= 4;
}

struct ShapeCase {
    const char* name;
    mapgen::LevelBrush brush;
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class GrownBrush : public ::testing::TestWithParam<ShapeCase> {};

// A pillar of n sides around the z axis, radius r, from z0 to z1.
mapgen::LevelBrush column(int sides, double r, double z0, double z1)
{
    std::vector<std::pair<Vec3, double>> planes = {{{0, 0, 1}, z1}, {{0, 0, -1}, -z0}};
    for (int i = 0; i < sides; ++i) {
        const double a = 2.0 * 3.14159265358979 * (i + 0.5) / sides;
        planes.push_back({{std::cos(a), std::sin(a), 0}, r});
    }
    return mapgen_test::brush_of(planes);
}

} // namespace

// The grown brush is the set of centres whose box meets the brush: moving
// the faces alone would let a box stand on air beyond a slanted edge, and
// a missing bevel would let it catch there.
TEST_P(GrownBrush, HoldsExactlyTheCentresWhoseBoxMeetsTheBrush)
{
    const mapgen::LevelBrush& brush = GetParam().brush;
    std::mt19937 random(7);
    for (const std::array<double, 3> hull : {std::array<double, 3>{0, 0, 0}, {8, 8, 8}, {16, 16, 28}, {3, 11, 5}}) {
        const mapgen::HullBrush grown = mapgen::grow_brush(mapgen::brush_planes(brush), hull);
        ASSERT_FALSE(grown.planes.empty());
        std::uniform_real_distribution<double> x(grown.bounds.lo[0] - 4, grown.bounds.hi[0] + 4);
        std::uniform_real_distribution<double> y(grown.bounds.lo[1] - 4, grown.bounds.hi[1] + 4);
        std::uniform_real_distribution<double> z(grown.bounds.lo[2] - 4, grown.bounds.hi[2] + 4);
        int checked = 0;
        int in = 0;
        for (int i = 0; i < 1500; ++i) {
            const Vec3 p{x(random), y(random), z(random)};
            double out = -1e30;
            for (const mapgen::Plane& pl : grown.planes) {
                out = std::max(out, mapgen::plane_distance(pl, p));
            }
            if (std::fabs(out) < 0.2) {
                continue; // on the surface: either answer is right
            }
            ++checked;
            in += out < 0.0 ? 1 : 0;
            ASSERT_EQ(out < 0.0, box_meets_brush(brush, p, hull))
                << "hull " << hull[0] << " " << hull[1] << " " << hull[2] << " at " << p[0] << " " << p[1] << " " << p[2];
        }
        EXPECT_GT(checked, 1000);
        EXPECT_GT(in, 100);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, GrownBrush,
    ::testing::Values(ShapeCase{"Box", box({0, 0, 0}, {64, 32, 16})},
                      ShapeCase{"Ramp", wedge({0, 0, 0}, {128, 64, 48})},
                      ShapeCase{"DiamondPillar",
                                mapgen_test::brush_of({{{1, 1, 0}, 32}, {{1, -1, 0}, 32}, {{-1, 1, 0}, 32},
                                                       {{-1, -1, 0}, 32}, {{0, 0, 1}, 96}, {{0, 0, -1}, 0}})},
                      ShapeCase{"RoofSlantedTwoWays",
                                mapgen_test::brush_of({{{1, 0, 2}, 64}, {{0, 1, 3}, 64}, {{-1, 0, 0}, 0},
                                                       {{0, -1, 0}, 0}, {{0, 0, -1}, 0}})},
                      ShapeCase{"ColumnOfTwelveSides", column(12, 40, 0, 80)},
                      ShapeCase{"Spike", mapgen_test::brush_of({{{1, 1, 1}, 30}, {{-1, 0, 0}, 0}, {{0, -1, 0}, 0},
                                                                {{0, 0, -1}, 0}})}),
    [](const ::testing::TestParamInfo<ShapeCase>& i) { return std::string(i.param.name); });

TEST(HullBrushes, EachRoleMeetsThePhysicsAsItShould)
{
    mapgen::LevelModel level;
    level.movers = {"door"};
    const auto add = [&level](mapgen::BrushRole role, int32_t contents) {
        mapgen::LevelBrush b = box({0, 0, 0}, {8, 8, 8}, role);
        b.contents = contents;
        b.mover = role == mapgen::BrushRole::MOVER ? 0 : -1;
        level.brushes.push_back(b);
    };
    add(mapgen::BrushRole::STRUCTURAL, mapgen::VOLUME_SOLID);
    add(mapgen::BrushRole::DETAIL, mapgen::VOLUME_SOLID);
    add(mapgen::BrushRole::CLIP, mapgen::VOLUME_SOLID);
    add(mapgen::BrushRole::ILLUSIONARY, mapgen::VOLUME_SOLID);
    add(mapgen::BrushRole::LIQUID, 60);
    add(mapgen::BrushRole::TRIGGER, 7);
    add(mapgen::BrushRole::MOVER, mapgen::VOLUME_SOLID);
    const std::vector<mapgen::HullBrush> world = mapgen::hull_brushes(level, 0, {0, 0, 0});
    ASSERT_EQ(world.size(), 5u) << "all but the illusionary wall and the mover";
    EXPECT_EQ(world[3].contents, 60);
    EXPECT_FALSE(world[3].zone);
    EXPECT_EQ(world[4].contents, 7);
    EXPECT_TRUE(world[4].zone);
    const std::vector<mapgen::HullBrush> door = mapgen::hull_brushes(level, 1, {0, 0, 0});
    ASSERT_EQ(door.size(), 1u) << "the mover in a model of its own";
    EXPECT_TRUE(mapgen::hull_brushes(level, 2, {0, 0, 0}).empty());
}

// Every hull's brushes grown at once are those each hull grows alone, in
// the same order, whatever the roles and shapes, brushes that enclose
// nothing left out; with their middles and each model's box.
TEST(HullBrushes, EveryHullAtOnceGrowsWhatEachHullGrowsAlone)
{
    mapgen::LevelModel level;
    level.movers = {"door", "lift"};
    const mapgen::BrushRole roles[] = {mapgen::BrushRole::STRUCTURAL, mapgen::BrushRole::MOVER,
                                       mapgen::BrushRole::DETAIL,     mapgen::BrushRole::ILLUSIONARY,
                                       mapgen::BrushRole::LIQUID,     mapgen::BrushRole::TRIGGER,
                                       mapgen::BrushRole::CLIP};
    for (int i = 0; i < 21; ++i) {
        const Vec3 lo{48.0 * i, 8.0 * (i % 3), 0};
        mapgen::LevelBrush b = i % 4 == 1   ? wedge(lo, {lo[0] + 40, lo[1] + 32, 56})
                               : i % 4 == 3 ? box(lo, {lo[0] + 16, lo[1], 16}) // no thickness: encloses nothing
                                            : box(lo, {lo[0] + 32, lo[1] + 48, 40});
        b.role = roles[i % 7];
        b.contents = b.role == mapgen::BrushRole::TRIGGER ? 3 + i : b.role == mapgen::BrushRole::LIQUID ? 60 : 1;
        b.mover = b.role == mapgen::BrushRole::MOVER ? i % 2 : -1;
        level.brushes.push_back(b);
    }
    const std::vector<std::array<double, 3>> hulls = {{0, 0, 0}, {8, 8, 8}, {16, 16, 28}};
    const mapgen::VolumeBrushes all = mapgen::volume_brushes(level, 3, hulls);
    ASSERT_EQ(all.grown.size(), 9u);
    for (size_t m = 0; m < 3; ++m) {
        mapgen::Box box = mapgen::empty_bounds();
        for (size_t h = 0; h < hulls.size(); ++h) {
            const std::vector<mapgen::HullBrush> alone = mapgen::hull_brushes(level, static_cast<int>(m), hulls[h]);
            const std::vector<mapgen::HullBrush>& at_once = all.grown[h * 3 + m];
            ASSERT_EQ(at_once.size(), alone.size()) << "model " << m << " hull " << h;
            ASSERT_EQ(all.middles[m].size(), alone.size());
            for (size_t i = 0; i < alone.size(); ++i) {
                ASSERT_EQ(at_once[i].planes.size(), alone[i].planes.size());
                for (size_t p = 0; p < alone[i].planes.size(); ++p) {
                    EXPECT_EQ(at_once[i].planes[p].normal, alone[i].planes[p].normal);
                    EXPECT_EQ(at_once[i].planes[p].dist, alone[i].planes[p].dist);
                }
                EXPECT_EQ(at_once[i].bounds.lo, alone[i].bounds.lo);
                EXPECT_EQ(at_once[i].bounds.hi, alone[i].bounds.hi);
                EXPECT_EQ(at_once[i].contents, alone[i].contents);
                EXPECT_EQ(at_once[i].zone, alone[i].zone);
                EXPECT_EQ(at_once[i].hull, alone[i].hull);
                Vec3 middle{};
                for (const Vec3& c : alone[i].corners) {
                    for (size_t k = 0; k < 3; ++k) {
                        middle[k] += c[k] / static_cast<double>(alone[i].corners.size());
                    }
                    if (h == 0) {
                        for (size_t k = 0; k < 3; ++k) {
                            box.lo[k] = std::min(box.lo[k], c[k]);
                            box.hi[k] = std::max(box.hi[k], c[k]);
                        }
                    }
                }
                EXPECT_EQ(all.middles[m][i], middle);
            }
        }
        EXPECT_EQ(all.boxes[m].lo, box.lo) << "model " << m;
        EXPECT_EQ(all.boxes[m].hi, box.hi) << "model " << m;
    }
}

// A tree the engine would refuse to load (deeper than its walks go) fails
// the compiler's own check instead of making a map that does not load.
TEST(HullTreeCheck, RefusesATreeDeeperThanTheEngineWalks)
{
    const auto chain = [](int depth) {
        mapgen::VolumeMap v;
        v.leaves.resize(1);
        mapgen::VolumeTreeMap tree;
        tree.hull = {0, 0, 0};
        tree.root = 0;
        v.trees.push_back(tree);
        for (int i = 0; i < depth; ++i) {
            mapgen::VolumeNode n;
            n.normal = {1, 0, 0};
            n.distance = -1000.0 - i; // all of the level lies behind each
            n.front = mapgen::CHILD_CELL;
            n.back = i + 1 < depth ? static_cast<uint32_t>(i + 1) : mapgen::CHILD_CELL;
            v.nodes.push_back(n);
        }
        return v;
    };
    const mapgen::LevelModel level;
    std::string error;
    const mapgen::VolumeMap fits = chain(mapgen::VOLUME_DEPTH_MAX);
    EXPECT_TRUE(mapgen::check_volume_file(level, fits, 0, mapgen::write_volume(fits, 0), error)) << error;
    const mapgen::VolumeMap deep = chain(mapgen::VOLUME_DEPTH_MAX + 1);
    EXPECT_FALSE(mapgen::check_volume_file(level, deep, 0, mapgen::write_volume(deep, 0), error));
    EXPECT_NE(error.find("deeper than 1024 nodes"), std::string::npos) << error;
    // The nodes are read back on the workers: one line amiss among them is still found.
    std::string broken = mapgen::write_volume(fits, 0);
    const size_t at = broken.find("-1599 0x");
    ASSERT_NE(at, std::string::npos);
    broken.replace(at + 6, 2, "zz");
    EXPECT_FALSE(mapgen::check_volume_file(level, fits, 0, broken, error));
    EXPECT_NE(error.find("does not read back"), std::string::npos) << error;
}

// A tree that answers otherwise than its brushes somewhere is named, the
// first in the check's order (the world's trees, then each mover's),
// whether the check grows the brushes itself or is given those the trees
// were built from.
TEST(HullTreeCheck, NamesTheFirstTreeThatAnswersOtherwise)
{
    mapgen::LevelModel level;
    level.movers = {"door"};
    for (int i = 0; i < 6; ++i) {
        const Vec3 lo{64.0 * i, 0, 0};
        level.brushes.push_back(i % 2 == 0 ? box(lo, {lo[0] + 32, 48, 40}) : wedge(lo, {lo[0] + 40, 32, 56}));
    }
    mapgen::LevelBrush door = box({0, 128, 0}, {16, 192, 96});
    door.role = mapgen::BrushRole::MOVER;
    door.mover = 0;
    level.brushes.push_back(door);
    mapgen::VolumeBrushes kept;
    const mapgen::VolumeMap volume = mapgen::build_volume(level, &kept);
    ASSERT_EQ(volume.mover_trees.size(), 1u);
    std::string error;
    EXPECT_TRUE(mapgen::check_volume_file(volume, kept, 0, mapgen::write_volume(volume, 0), error)) << error;
    // Every leaf of a tree filled with contents no brush has.
    const auto spoiled = [&volume](std::vector<const mapgen::VolumeTreeMap*> trees) {
        mapgen::VolumeMap v = volume;
        for (const mapgen::VolumeTreeMap* t : trees) {
            for (size_t i = t->first_leaf; i < t->end_leaf; ++i) {
                v.leaves[i].contents = 0x12;
            }
        }
        return mapgen::write_volume(v, 0);
    };
    const struct {
        std::vector<const mapgen::VolumeTreeMap*> trees;
        const char* named;
    } cases[] = {
        {{&volume.mover_trees[0][2]}, "model 1 tree 2 gives other contents"},
        {{&volume.mover_trees[0][0], &volume.trees[1]}, "model 0 tree 1 gives other contents"},
        {{&volume.trees[2], &volume.trees[0]}, "model 0 tree 0 gives other contents"},
    };
    for (const auto& c : cases) {
        const std::string text = spoiled(c.trees);
        EXPECT_FALSE(mapgen::check_volume_file(volume, kept, 0, text, error));
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        EXPECT_FALSE(mapgen::check_volume_file(level, volume, 0, text, error));
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
    mapgen::free_volume_brushes(kept);
    EXPECT_TRUE(kept.grown.empty());
}

// A brush that encloses nothing is left out of every hull's brushes, and
// the middles stay with the brushes they belong to: the trees and the
// check are those of the level without it.
TEST(HullTreeCheck, BrushesThatEncloseNothingAreLeftOut)
{
    mapgen::LevelModel level;
    level.movers = {"door"};
    mapgen::LevelModel flat = level;
    for (int i = 0; i < 5; ++i) {
        const Vec3 lo{64.0 * i, 0, 0};
        mapgen::LevelBrush b = i % 2 == 0 ? box(lo, {lo[0] + 32, 48, 40}) : wedge(lo, {lo[0] + 40, 32, 56});
        b.mover = i == 3 ? 0 : -1;
        b.role = i == 3 ? mapgen::BrushRole::MOVER : mapgen::BrushRole::STRUCTURAL;
        level.brushes.push_back(b);
        flat.brushes.push_back(b);
        // No thickness: no space inside, in the same model.
        mapgen::LevelBrush none = box({lo[0], 100, 0}, {lo[0] + 16, 100, 16});
        none.mover = b.mover;
        none.role = b.role;
        flat.brushes.push_back(none);
    }
    mapgen::VolumeBrushes kept;
    mapgen::VolumeBrushes flat_kept;
    const mapgen::VolumeMap volume = mapgen::build_volume(level, &kept);
    const mapgen::VolumeMap flat_volume = mapgen::build_volume(flat, &flat_kept);
    EXPECT_EQ(mapgen::write_volume(flat_volume, 0), mapgen::write_volume(volume, 0));
    ASSERT_EQ(flat_kept.middles.size(), kept.middles.size());
    for (size_t m = 0; m < kept.middles.size(); ++m) {
        EXPECT_EQ(flat_kept.middles[m], kept.middles[m]) << "model " << m;
    }
    std::string error;
    EXPECT_TRUE(mapgen::check_volume_file(flat_volume, flat_kept, 0, mapgen::write_volume(flat_volume, 0), error))
        << error;
}

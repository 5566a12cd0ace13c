#include "tools/mapgen/level_physics.h"
#include "tools/mapgen/hulls/hull_brushes.h"
#include "tools/mapgen/geometry/vec3.h"
#include "world/tree_cast.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace level_fixture;
using mapgen::BrushRole;

namespace {

// A level of a dozen brushes of every shape and role in a 512 cube: boxes,
// ramps turned four ways, boxes cut by slanted planes, water, triggers, and
// a mover of two brushes.
mapgen::LevelModel random_level(uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> coord(0, 448);
    std::uniform_int_distribution<int> size(16, 160);
    std::uniform_real_distribution<double> unit_range(-1.0, 1.0);
    mapgen::LevelModel level;
    level.movers = {"lift"};
    level.hulls = {{0, 0, 0}, {8, 8, 8}, {16, 16, 28}, {5, 11, 3}};
    for (int i = 0; i < 14; ++i) {
        const Vec3 lo{double(coord(random)), double(coord(random)), double(coord(random))};
        const Vec3 hi{lo[0] + size(random), lo[1] + size(random), lo[2] + size(random)};
        mapgen::LevelBrush b = box(lo, hi);
        switch (i % 4) {
        case 0:
            break;
        case 1: {
            // A ramp rising toward one of the four sides.
            const Vec3 mid{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, lo[2]};
            const int side = static_cast<int>(random() % 4);
            const Vec3 n{side == 0 ? -1.0 : side == 1 ? 1.0 : 0.0, side == 2 ? -1.0 : side == 3 ? 1.0 : 0.0, 1.5};
            b.faces.push_back(mapgen_test::face_on(n, mapgen::dot(n, mid)));
            break;
        }
        default: {
            // Cut by two slanted planes through points inside.
            for (int c = 0; c < 2; ++c) {
                const Vec3 n{unit_range(random), unit_range(random), unit_range(random)};
                const Vec3 at{lo[0] + (hi[0] - lo[0]) * 0.6, lo[1] + (hi[1] - lo[1]) * 0.6, lo[2] + (hi[2] - lo[2]) * 0.6};
                b.faces.push_back(mapgen_test::face_on(n, mapgen::dot(n, at)));
            }
            break;
        }
        }
        if (i == 5) {
            b.role = BrushRole::LIQUID;
            b.contents = 60;
        } else if (i == 6 || i == 9) {
            b.role = BrushRole::TRIGGER;
            b.contents = i == 6 ? 3 : 8;
        } else if (i == 7) {
            b.role = BrushRole::CLIP;
        } else if (i == 10 || i == 11) {
            b.role = BrushRole::MOVER;
            b.mover = 0;
        } else if (i == 12) {
            b.role = BrushRole::ILLUSIONARY;
        }
        level.brushes.push_back(b);
    }
    return level;
}

// What the grown brushes give at p: contents, and trigger numbers; false
// when p lies within a hair of a surface.
bool expected_at(const std::vector<mapgen::HullBrush>& brushes, const Vec3& p, int32_t& contents,
                 std::set<int32_t>& triggers)
{
    contents = mapgen::VOLUME_AIR;
    triggers.clear();
    for (const mapgen::HullBrush& b : brushes) {
        double out = -1e30;
        for (const mapgen::Plane& pl : b.planes) {
            out = std::max(out, mapgen::plane_distance(pl, p));
        }
        if (std::fabs(out) < 0.02) {
            return false;
        }
        if (out < 0.0) {
            if (b.zone) {
                triggers.insert(b.contents);
            } else {
                contents = std::max(contents, b.contents);
            }
        }
    }
    return true;
}

// Where the segment from a along the unit direction d first enters a brush
// of contents above air, within `length`; -1 for none, -2 when the segment
// grazes a brush too closely to tell.
double expected_hit(const std::vector<mapgen::HullBrush>& brushes, const Vec3& a, const Vec3& d, double length)
{
    double first = -1.0;
    for (const mapgen::HullBrush& b : brushes) {
        if (b.zone || b.contents <= mapgen::VOLUME_AIR) {
            continue;
        }
        double enter = 0.0;
        double leave = length;
        bool parallel_outside = false;
        for (const mapgen::Plane& pl : b.planes) {
            const double start = mapgen::plane_distance(pl, a);
            const double rate = mapgen::dot(pl.normal, d);
            if (std::fabs(rate) < 1e-9) {
                parallel_outside = parallel_outside || start > 0.0;
                continue;
            }
            const double t = -start / rate;
            (rate < 0.0 ? enter : leave) = rate < 0.0 ? std::max(enter, t) : std::min(leave, t);
        }
        if (parallel_outside || leave < enter - 0.05) {
            continue;
        }
        if (leave - enter < 0.05 || enter < 0.05) {
            return -2.0;
        }
        first = first < 0.0 ? enter : std::min(first, enter);
    }
    return first;
}

// Brushes of every role over one another: water through a floor, two
// zones across both and each other, a ramp in the water, a clip box, and a
// mover of two brushes, one in the other.
mapgen::LevelModel overlapping_level()
{
    mapgen::LevelModel level;
    level.movers = {"lift"};
    level.hulls = {{0, 0, 0}, {8, 8, 8}, {16, 16, 28}, {5, 11, 3}};
    const auto add = [&level](mapgen::LevelBrush b, BrushRole role, int32_t contents) {
        b.role = role;
        b.contents = contents;
        b.mover = role == BrushRole::MOVER ? 0 : -1;
        level.brushes.push_back(b);
    };
    add(box({0, 0, 0}, {512, 512, 64}), BrushRole::STRUCTURAL, mapgen::VOLUME_SOLID);
    add(box({64, 64, 32}, {256, 256, 160}), BrushRole::LIQUID, 60);
    add(box({128, 128, 0}, {320, 320, 200}), BrushRole::TRIGGER, 3);
    add(box({200, 200, 100}, {400, 400, 300}), BrushRole::TRIGGER, 8);
    add(wedge({80, 100, 40}, {240, 220, 140}), BrushRole::DETAIL, mapgen::VOLUME_SOLID);
    add(box({300, 100, 40}, {380, 200, 120}), BrushRole::CLIP, mapgen::VOLUME_SOLID);
    add(box({400, 400, 64}, {480, 480, 200}), BrushRole::MOVER, mapgen::VOLUME_SOLID);
    add(box({420, 420, 100}, {460, 460, 160}), BrushRole::MOVER, mapgen::VOLUME_SOLID);
    return level;
}

// No node has one leaf on both sides, and no two leaves of a tree answer
// the same: together, no subtree holds a single answer.
void expect_merged(const mapgen::VolumeMap& volume, const mapgen::VolumeTreeMap& tree)
{
    std::set<std::pair<int32_t, std::vector<int32_t>>> answers;
    for (size_t i = tree.first_leaf; i < tree.end_leaf; ++i) {
        EXPECT_TRUE(answers.insert({volume.leaves[i].contents, volume.leaves[i].triggers}).second) << "leaf " << i;
    }
    std::vector<uint32_t> pending{tree.root};
    while (!pending.empty()) {
        const uint32_t e = pending.back();
        pending.pop_back();
        if ((e & mapgen::CHILD_CELL) != 0) {
            continue;
        }
        const mapgen::VolumeNode& n = volume.nodes[e];
        EXPECT_NE(n.front, n.back) << "node " << e;
        pending.push_back(n.front);
        pending.push_back(n.back);
    }
}

class HullTrees : public LevelPhysics {};

} // namespace

// The trees as the server loads them, against the brushes grown by each
// tree's hull: the contents and triggers at random points, and where random
// segments from open space first meet something, in the world and in the
// mover's own model; random levels, then one of brushes over one another.
// Each tree is as merged as it can be.
TEST_F(HullTrees, AgreeWithTheGrownBrushesAtEveryPointAndOnEveryRay)
{
    for (const uint32_t seed : {1u, 2u, 3u, 4u, 0u}) {
        SCOPED_TRACE("level " + std::to_string(seed));
        physics.done();
        const mapgen::LevelModel level = seed == 0 ? overlapping_level() : random_level(seed);
        load(level, "level" + std::to_string(seed));
        for (size_t t = 0; t < volume.trees.size(); ++t) {
            expect_merged(volume, volume.trees[t]);
            expect_merged(volume, volume.mover_trees[0][t]);
        }
        const VolumeSet* const set = physics.volume_set();
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->models, 2);
        ASSERT_EQ(set->trees, 4);
        std::mt19937 random(seed * 77);
        std::uniform_real_distribution<double> coord(-40.0, 660.0);
        std::uniform_real_distribution<double> unit_range(-1.0, 1.0);
        int points = 0;
        int rays = 0;
        int hits = 0;
        for (int model = 0; model < 2; ++model) {
            for (int t = 0; t < set->trees; ++t) {
                const std::array<double, 3> hull = level.hulls[static_cast<size_t>(t)];
                const std::vector<mapgen::HullBrush> brushes = mapgen::hull_brushes(level, model, hull);
                const VolumeTree& tree = set->tree(model, t);
                for (int i = 0; i < 1500; ++i) {
                    const Vec3 p{coord(random), coord(random), coord(random)};
                    int32_t contents = 0;
                    std::set<int32_t> triggers;
                    if (!expected_at(brushes, p, contents, triggers)) {
                        continue;
                    }
                    ++points;
                    const Vector v{float(p[0]), float(p[1]), float(p[2])};
                    const VolumeElement* const leaf = tree_leaf_at(tree, v);
                    ASSERT_NE(leaf, nullptr);
                    ASSERT_EQ(leaf->contents, contents) << "model " << model << " tree " << t << " at " << p[0] << " "
                                                        << p[1] << " " << p[2];
                    const std::set<int32_t> got(leaf->triggers, leaf->triggers + leaf->trigger_count);
                    ASSERT_EQ(got, triggers);
                    if (contents != mapgen::VOLUME_AIR) {
                        continue;
                    }
                    const Vec3 d = unit({unit_range(random), unit_range(random), unit_range(random)});
                    const double length = 400.0;
                    const double want = expected_hit(brushes, p, d, length);
                    if (want == -2.0) {
                        continue;
                    }
                    ++rays;
                    TreeHit hit;
                    const int found = tree_cast_segment(tree, hit, v, Vector{float(d[0]), float(d[1]), float(d[2])},
                                                        float(length), mapgen::VOLUME_AIR);
                    ASSERT_EQ(found != 0, want >= 0.0) << "model " << model << " tree " << t;
                    if (found != 0) {
                        ++hits;
                        EXPECT_NEAR(hit.fraction, want, 0.01);
                    }
                }
            }
        }
        EXPECT_GT(points, 10000);
        EXPECT_GT(rays, 3000);
        EXPECT_GT(hits, 300);
    }
}

// A mover that has no brush meets nothing: its box is a point at the origin
// and its trees hold only open space.
TEST(HullTreesOfMovers, AMoverOfNoBrushIsAPointAtTheOrigin)
{
    mapgen::LevelModel level;
    level.brushes.push_back(box({0, 0, 0}, {64, 64, 16}));
    level.movers.push_back("empty");
    const mapgen::VolumeMap volume = mapgen::build_volume(level);
    ASSERT_FALSE(volume.too_large);
    ASSERT_EQ(volume.movers.size(), 1u);
    EXPECT_EQ(volume.movers[0].lo, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(volume.movers[0].hi, (std::array<double, 3>{0, 0, 0}));
    std::string error;
    EXPECT_TRUE(mapgen::check_volume_file(level, volume, 0, mapgen::write_volume(volume, 0), error)) << error;
}

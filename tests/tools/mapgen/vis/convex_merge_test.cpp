// Leaves merged into larger cells for the flow: two shapes join only when
// their union is convex; on the generator's open levels, with the merge
// forced, the merged cells are convex (a line between two of their leaves
// stays inside them), each leaf's set holds what the leaves' own flow gives
// (but for a pair or two the flows' margins tell apart, which no line
// joins), no straight line reaches a leaf its set hides, and the sets are
// the same on any number of workers. Nearly convex merges too.
#include "tools/levelgen/level_generator.h"
#include "tools/mapgen/room_level_fixture.h"
#include "tools/mapgen/common/worker_pool.h"
#include "tools/mapgen/geometry/vec3.h"
#include "tools/mapgen/read/brush_map_reader.h"
#include "tools/mapgen/read/level_from_brush_map.h"
#include "tools/mapgen/vis/cell_shapes.h"
#include "tools/mapgen/vis/cluster_sets.h"
#include "tools/mapgen/vis/convex_merge.h"
#include "tools/mapgen/vis/portal_vis.h"
#include "tools/mapgen/vis/sight_lines.h"
#include "tools/mapgen/vis/generated_cells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

namespace {

using mapgen::CellShape;
using mapgen::LevelBsp;
using mapgen::Plane;
using mapgen::Vec3;

CellShape box(const Vec3& lo, const Vec3& hi)
{
    return mapgen::shape_of_planes({Plane{{1, 0, 0}, hi[0]},
                                    Plane{{-1, 0, 0}, -lo[0]},
                                    Plane{{0, 1, 0}, hi[1]},
                                    Plane{{0, -1, 0}, -lo[1]},
                                    Plane{{0, 0, 1}, hi[2]},
                                    Plane{{0, 0, -1}, -lo[2]}});
}

std::vector<std::vector<uint8_t>> rows_of(const mapgen::VisibleSets& sets)
{
    std::vector<std::vector<uint8_t>> out;
    for (size_t c = 0; c < sets.size(); ++c) {
        out.emplace_back(sets[c].begin(), sets[c].end());
    }
    return out;
}

// The merge without its shortcuts: each round grows groups from the lowest
// unit not taken, asking every neighbour, lowest first, again after each one
// taken, until a round merges nothing. Each open cell's group.
std::vector<int> plain_merge(const LevelBsp& bsp, double slack, bool whole_group)
{
    struct Unit {
        CellShape shape;
        double own = 0;
    };
    std::vector<int> unit_of(bsp.cells.size(), -1);
    std::vector<Unit> units;
    const std::vector<CellShape> shapes = mapgen::open_cell_shapes(bsp);
    for (size_t c = 0; c < bsp.cells.size(); ++c) {
        if (!bsp.cells[c].solid) {
            unit_of[c] = static_cast<int>(units.size());
            units.push_back(Unit{shapes[c], shapes[c].volume});
        }
    }
    for (bool merged = true; merged;) {
        std::vector<std::set<int>> neighbours(units.size());
        for (const mapgen::LevelPortal& p : bsp.portals) {
            const int a = unit_of[static_cast<size_t>(p.cells[0])];
            const int b = unit_of[static_cast<size_t>(p.cells[1])];
            if (a >= 0 && b >= 0 && a != b) {
                neighbours[static_cast<size_t>(a)].insert(b);
                neighbours[static_cast<size_t>(b)].insert(a);
            }
        }
        std::vector<int> group(units.size(), -1);
        std::vector<Unit> groups;
        for (size_t seed = 0; seed < units.size(); ++seed) {
            if (group[seed] >= 0) {
                continue;
            }
            group[seed] = static_cast<int>(groups.size());
            Unit grown = units[seed];
            std::set<int> frontier;
            for (const int n : neighbours[seed]) {
                frontier.insert(n);
            }
            for (bool grew = !grown.shape.empty(); grew;) {
                grew = false;
                for (auto it = frontier.begin(); it != frontier.end();) {
                    const Unit& next = units[static_cast<size_t>(*it)];
                    const double most = whole_group ? (1 + slack) * (grown.own + next.own)
                                                    : grown.shape.volume + (1 + slack) * next.own;
                    CellShape both;
                    if (group[static_cast<size_t>(*it)] >= 0 ||
                        !(slack > 0 ? mapgen::near_convex_union(grown.shape, next.shape, most, both)
                                    : mapgen::convex_union(grown.shape, next.shape, both))) {
                        ++it;
                        continue;
                    }
                    const int n = *it;
                    grown.shape = both;
                    grown.own += next.own;
                    group[static_cast<size_t>(n)] = group[seed];
                    frontier.erase(n);
                    for (const int m : neighbours[static_cast<size_t>(n)]) {
                        if (group[static_cast<size_t>(m)] < 0) {
                            frontier.insert(m);
                        }
                    }
                    grew = true;
                    it = frontier.upper_bound(n);
                }
            }
            groups.push_back(grown);
        }
        merged = groups.size() < units.size();
        for (int& u : unit_of) {
            u = u >= 0 ? group[static_cast<size_t>(u)] : -1;
        }
        units = std::move(groups);
    }
    return unit_of;
}

Vec3 centre_of(const CellShape& shape)
{
    Vec3 sum{0, 0, 0};
    for (const Vec3& x : shape.corners) {
        sum = mapgen::add(sum, x);
    }
    return mapgen::scale(sum, 1.0 / static_cast<double>(shape.corners.size()));
}

} // namespace

TEST(ConvexMerge, TwoShapesJoinOnlyWhenTheirUnionIsConvex)
{
    const CellShape a = box({0, 0, 0}, {64, 64, 64});
    ASSERT_FALSE(a.empty());
    EXPECT_NEAR(a.volume, 64.0 * 64 * 64, 1e-6);
    struct Case {
        const char* why;
        CellShape b;
        bool convex;
    };
    const Case cases[] = {
        {"the same face, side by side", box({64, 0, 0}, {128, 64, 64}), true},
        {"on top, the same footprint", box({0, 0, 64}, {64, 64, 96}), true},
        {"taller beside it: an L", box({64, 0, 0}, {128, 64, 128}), false},
        {"beside it, shifted along the face", box({64, 32, 0}, {128, 96, 64}), false},
        {"narrower beside it: a T", box({64, 16, 0}, {128, 48, 64}), false},
    };
    for (const Case& c : cases) {
        CellShape both;
        EXPECT_EQ(mapgen::convex_union(a, c.b, both), c.convex) << c.why;
        EXPECT_EQ(mapgen::convex_union(c.b, a, both), c.convex) << c.why << ", the other way";
        if (c.convex) {
            EXPECT_NEAR(both.volume, a.volume + c.b.volume, 1e-6) << c.why;
            EXPECT_EQ(both.planes.size(), 6u) << c.why;
        }
    }
    // The box holding the L is a third larger than it.
    CellShape held;
    const CellShape tall = box({64, 0, 0}, {128, 64, 128});
    EXPECT_TRUE(mapgen::near_convex_union(a, tall, 1.4 * (a.volume + tall.volume), held));
    EXPECT_NEAR(held.volume, 128.0 * 64 * 128, 1e-6);
    EXPECT_FALSE(mapgen::near_convex_union(a, tall, 1.3 * (a.volume + tall.volume), held));
}

TEST(ConvexMerge, MergedOpenLevelsSeeAtLeastWhatTheirLeavesSeeOnAnyNumberOfWorkers)
{
    struct Case {
        const char* name;
        levelgen::Layout layout;
        int brushes;
        double slack;
    };
    const Case cases[] = {
        {"generated arena, convex", levelgen::Layout::ARENA, 120, 0.0},
        {"generated arena, nearly convex", levelgen::Layout::ARENA, 120, 0.25},
        {"generated hills, convex", levelgen::Layout::TERRAIN, 120, 0.0},
    };
    for (const Case& c : cases) {
        const LevelBsp bsp = mapgen_test::generated_cells(c.layout, c.brushes);
        const mapgen::MergedCells merged = mapgen::merge_convex_cells(bsp, c.slack);
        size_t open = 0;
        size_t joined = 0; // merged cells of more than one leaf
        for (const mapgen::LevelCell& cell : bsp.cells) {
            open += cell.solid ? 0 : 1;
        }
        for (const std::vector<int>& members : merged.members) {
            joined += members.size() > 1 ? 1 : 0;
        }
        EXPECT_GT(joined, 0u) << c.name;
        EXPECT_LT(merged.members.size(), open) << c.name;
        if (c.slack == 0) {
            // Convex: a line between the middles of any two of its leaves
            // passes only its own leaves, and its shape is their volume.
            const std::vector<CellShape> shapes = mapgen::open_cell_shapes(bsp);
            for (size_t m = 0; m < merged.members.size(); ++m) {
                const std::vector<int>& members = merged.members[m];
                double volume = 0;
                for (const int a : members) {
                    volume += shapes[static_cast<size_t>(a)].volume;
                    for (const int b : members) {
                        std::vector<int> passed;
                        ASSERT_TRUE(mapgen::line_clear(bsp, centre_of(shapes[static_cast<size_t>(a)]),
                                                       centre_of(shapes[static_cast<size_t>(b)]), &passed))
                            << c.name << ": leaves " << a << " and " << b;
                        for (const int p : passed) {
                            EXPECT_EQ(merged.merged_of[static_cast<size_t>(p)], static_cast<int>(m))
                                << c.name << ": the line from leaf " << a << " to " << b << " leaves its cell";
                        }
                    }
                }
                EXPECT_NEAR(merged.shapes[m].volume, volume, 1e-5 * volume) << c.name;
            }
        }
        const mapgen::VisibleSets exact = mapgen::compute_pvs(bsp);
        std::vector<std::vector<uint8_t>> first;
        for (const unsigned threads : {1u, 3u, 8u}) {
            mapgen::set_worker_threads(threads);
            mapgen::ClusterSetsReport report;
            const mapgen::VisibleSets sets = mapgen::cluster_sets(bsp, mapgen::CellMerge::ALWAYS, &report, c.slack);
            EXPECT_TRUE(report.merged) << c.name;
            EXPECT_EQ(report.merged_cells, merged.members.size()) << c.name;
            const std::vector<std::vector<uint8_t>> rows = rows_of(sets);
            if (first.empty()) {
                first = rows;
            } else {
                EXPECT_EQ(rows, first) << c.name << " on " << threads << " workers";
            }
        }
        mapgen::set_worker_threads(0);
        const mapgen::VisibleSets sets = mapgen::cluster_sets(bsp, mapgen::CellMerge::ALWAYS, nullptr, c.slack);
        ASSERT_EQ(sets.size(), exact.size()) << c.name;
        // Every pair the leaves' own flow shows is in the merged sets, but
        // for a few the two flows' margins tell apart (a line grazing an
        // edge) or the leaves' flow keeps though no line reaches them (its
        // rounds, joined on a level this small, narrow less): no line may
        // get through those.
        mapgen::VisibleSets both(exact.size(), exact.size());
        size_t shown = 0;
        size_t lost = 0;
        for (size_t cell = 0; cell < exact.size(); ++cell) {
            both.share(cell, cell);
            for (size_t byte = 0; byte < exact.row_bytes(); ++byte) {
                both.row(cell)[byte] = static_cast<uint8_t>(exact[cell][byte] & sets[cell][byte]);
                shown += static_cast<size_t>(__builtin_popcount(exact[cell][byte]));
                lost += static_cast<size_t>(__builtin_popcount(exact[cell][byte] & ~sets[cell][byte]));
            }
        }
        EXPECT_LE(lost * 500, shown) << c.name << ": " << lost << " of " << shown << " pairs lost";
        if (lost > 0) {
            EXPECT_EQ(mapgen::check_sight_lines(bsp, both, 64).through_hidden, 0u) << c.name;
        }
        const mapgen::SightCheck check = mapgen::check_sight_lines(bsp, sets, 16);
        EXPECT_EQ(check.through_hidden, 0u) << c.name;
        EXPECT_LE(check.share_by_lines, check.share_in_sets) << c.name;
    }
}

TEST(ConvexMerge, TheMergeGroupsAsThePlainMergeDoes)
{
    // The merge leaves out asks whose answer it knows (a pair refused while
    // neither changed, a plane both shapes share): it must group the cells
    // just as asking every time does, whatever the slack.
    struct Case {
        const char* name;
        levelgen::Layout layout;
        double slack;
        bool whole_group;
    };
    const Case cases[] = {
        {"arena, convex", levelgen::Layout::ARENA, 0.0, false},
        {"arena, a tenth step by step", levelgen::Layout::ARENA, 0.1, false},
        {"arena, a quarter as a whole", levelgen::Layout::ARENA, 0.25, true},
        {"hills, a tenth step by step", levelgen::Layout::TERRAIN, 0.1, false},
    };
    const LevelBsp arena = mapgen_test::generated_cells(levelgen::Layout::ARENA, 200);
    const LevelBsp hills = mapgen_test::generated_cells(levelgen::Layout::TERRAIN, 200);
    for (const Case& c : cases) {
        const LevelBsp& bsp = c.layout == levelgen::Layout::ARENA ? arena : hills;
        const mapgen::MergedCells merged = mapgen::merge_convex_cells(bsp, c.slack, c.whole_group);
        EXPECT_EQ(merged.merged_of, plain_merge(bsp, c.slack, c.whole_group)) << c.name;
        EXPECT_LT(merged.members.size() * 10, 9 * bsp.cells.size()) << c.name << ": too few merged to tell";
    }
}

TEST(ConvexMerge, AFloodStoppedAtTheLimitTellsAsTheWholeFloodWould)
{
    // A merge found slow stops its flood once the likely work found so far
    // passes the limit; below the limit the flow runs as ever.
    const LevelBsp bsp = mapgen_test::generated_cells(levelgen::Layout::ARENA, 120);
    mapgen::VisibleSets sets;
    double work = 0;
    ASSERT_TRUE(mapgen::compute_pvs_unless_slow(bsp, sets, nullptr, 1e18, &work));
    ASSERT_GT(work, 0);
    const std::vector<std::vector<uint8_t>> exact = rows_of(sets);
    struct Case {
        double share; // of the whole flood's likely work
        unsigned threads;
    };
    for (const Case c : {Case{0.01, 1}, Case{0.01, 5}, Case{0.5, 5}, Case{0.999, 1}, Case{0.999, 5}, Case{1.001, 5}}) {
        mapgen::set_worker_threads(c.threads);
        double told = 0;
        const bool quick = mapgen::compute_pvs_unless_slow(bsp, sets, nullptr, c.share * work, &told, {}, {}, true);
        EXPECT_EQ(quick, c.share > 1) << c.share << " of the work on " << c.threads << " workers";
        if (quick) {
            EXPECT_EQ(told, work) << c.share;
            EXPECT_EQ(rows_of(sets), exact) << c.share;
        } else {
            EXPECT_LE(told, work) << c.share;
        }
    }
    mapgen::set_worker_threads(0);
}

TEST(ConvexMerge, AFlowPastItsStepsIsGivenUpOnAnyNumberOfWorkers)
{
    // Merged cells round a shape of many faces flow far longer than their
    // likely work says: their flow is given up once the steps of all its
    // parts pass a limit, whatever order the workers took the parts in.
    const LevelBsp bsp = mapgen_test::generated_cells(levelgen::Layout::ARENA, 120);
    mapgen::VisibleSets sets;
    mapgen::FlowSteps whole{std::numeric_limits<size_t>::max()};
    ASSERT_TRUE(mapgen::compute_pvs_unless_slow(bsp, sets, nullptr, 1e18, nullptr, {}, {}, false, &whole));
    ASSERT_GT(whole.taken, 1000u);
    const std::vector<std::vector<uint8_t>> exact = rows_of(sets);
    struct Case {
        double share; // of the whole flow's steps
        unsigned threads;
    };
    for (const Case c : {Case{0.01, 5}, Case{0.5, 1}, Case{0.999, 5}, Case{1.0, 1}, Case{1.0, 5}}) {
        mapgen::set_worker_threads(c.threads);
        mapgen::FlowSteps steps{static_cast<size_t>(c.share * static_cast<double>(whole.taken))};
        const bool flowed = mapgen::compute_pvs_unless_slow(bsp, sets, nullptr, 1e18, nullptr, {}, {}, false, &steps);
        EXPECT_EQ(flowed, c.share >= 1) << c.share << " of the steps on " << c.threads << " workers";
        EXPECT_EQ(steps.passed, !flowed) << c.share;
        if (flowed) {
            EXPECT_EQ(steps.taken, whole.taken);
            EXPECT_EQ(rows_of(sets), exact);
        }
    }
    mapgen::set_worker_threads(0);
}

TEST(ConvexMerge, BelowTheSlowFlowTheLeavesKeepTheirOwnSets)
{
    const LevelBsp bsp = mapgen_test::generated_cells(levelgen::Layout::ARENA, 120);
    mapgen::ClusterSetsReport report;
    const mapgen::VisibleSets sets = mapgen::cluster_sets(bsp, mapgen::CellMerge::WHEN_SLOW, &report);
    EXPECT_FALSE(report.merged);
    EXPECT_EQ(rows_of(sets), rows_of(mapgen::compute_pvs(bsp)));
}

TEST(ConvexMerge, TheLeavesRoundABallOfManyFacesMergeIntoOneCell)
{
    // A structural ball of 150 faces in a box room cuts the air into a leaf
    // in front of each face, none convex with another: nearly convex as a
    // whole, with the room holding them all within a quarter of their
    // volume, they make one cell. (Two such leaves' holding shape used to be
    // open on a side neither closed, and no leaf was merged.)
    mapgen::LevelModel level = mapgen_test::empty_level();
    mapgen_test::add_room(level, {-640, -640, 0}, {640, 640, 1280});
    level.brushes.push_back(mapgen_test::brush_of(mapgen_test::ball_planes(150, {0, 0, 256}, 192), 100));
    mapgen_test::add_start(level, {-400, -400, 32});
    LevelBsp bsp;
    std::string error;
    ASSERT_TRUE(mapgen::structural_cells(level, bsp, error)) << error;
    size_t open = 0;
    for (const mapgen::LevelCell& cell : bsp.cells) {
        open += cell.solid ? 0 : 1;
    }
    ASSERT_GE(open, 100u);
    EXPECT_EQ(mapgen::merge_convex_cells(bsp, 0.25, true).members.size(), 1u);
    // Their flow would be slow though its likely work is small: mapgen
    // merges them unasked.
    mapgen::ClusterSetsReport report;
    const mapgen::VisibleSets sets = mapgen::cluster_sets(bsp, mapgen::CellMerge::WHEN_SLOW, &report);
    EXPECT_TRUE(report.merged);
    EXPECT_EQ(report.merged_cells, 1u);
    EXPECT_EQ(mapgen::check_sight_lines(bsp, sets, 2).through_hidden, 0u);
}

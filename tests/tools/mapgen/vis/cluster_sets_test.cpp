// The choice between the leaves' own exact flow and merged cells: leaves
// that straight lines show to see most of one another (an open arena) skip
// a flow that would cost seconds and hide little; leaves of rooms, which
// hide much of one another, keep their own flow. The lines' share is a
// lower bound of the exact sets' and the same on any number of workers.
#include "tools/levelgen/level_generator.h"
#include "tools/mapgen/common/pass_progress.h"
#include "tools/mapgen/common/worker_pool.h"
#include "tools/mapgen/read/brush_map_reader.h"
#include "tools/mapgen/read/level_from_brush_map.h"
#include "tools/mapgen/room_level_fixture.h"
#include "tools/mapgen/vis/cluster_sets.h"
#include "tools/mapgen/vis/portal_vis.h"
#include "tools/mapgen/vis/sight_lines.h"
#include "tools/mapgen/vis/generated_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mapgen::LevelBsp;

using mapgen_test::cells_of_level;
using mapgen_test::generated_cells;

std::vector<std::vector<uint8_t>> set_rows(const mapgen::VisibleSets& sets)
{
    std::vector<std::vector<uint8_t>> out;
    for (size_t c = 0; c < sets.size(); ++c) {
        out.emplace_back(sets[c].begin(), sets[c].end());
    }
    return out;
}

// The share of pairs of distinct open cells that the sets join.
double pairs_in_sets(const LevelBsp& bsp, const mapgen::VisibleSets& sets)
{
    double pairs = 0;
    double seen = 0;
    for (size_t a = 0; a < bsp.cells.size(); ++a) {
        for (size_t b = 0; b < bsp.cells.size(); ++b) {
            if (a != b && !bsp.cells[a].solid && !bsp.cells[b].solid) {
                pairs += 1;
                seen += mapgen::cell_in(sets[a], static_cast<int>(b)) ? 1 : 0;
            }
        }
    }
    return pairs > 0 ? seen / pairs : 1;
}

} // namespace

TEST(ClusterSets, LinesJoinMostLeavesOfAnArenaAndFewOfRooms)
{
    constexpr double MOST = 2.0 / 3.0;
    // Sampling slack: a few standard deviations of 4,096 draws.
    constexpr double DRAW_SLACK = 0.03;
    struct Case {
        const char* why;
        LevelBsp bsp;
        bool most;
        bool against_flow; // the exact flow is quick enough to hold the share to
    };
    const Case cases[] = {
        {"an open arena: its leaves see most of one another", generated_cells(levelgen::Layout::ARENA, 120), true,
         false},
        {"rooms joined by doors hide most of one another", generated_cells(levelgen::Layout::ROOMS, 200), false, true},
        {"two rooms through a window: few leaves, nearly all in sight", cells_of_level(mapgen_test::features_level()),
         true, true},
    };
    for (const Case& c : cases) {
        mapgen::set_worker_threads(1);
        const double alone = mapgen::share_joined_by_lines(c.bsp, 4096, 16);
        mapgen::set_worker_threads(3);
        const double three = mapgen::share_joined_by_lines(c.bsp, 4096, 16);
        mapgen::set_worker_threads(0);
        EXPECT_EQ(alone, three) << c.why;
        EXPECT_EQ(alone > MOST, c.most) << c.why << ": " << alone;
        // A line reaches only what the exact sets hold: no blocked line is counted.
        if (c.against_flow) {
            EXPECT_LE(alone, pairs_in_sets(c.bsp, mapgen::compute_pvs(c.bsp)) + DRAW_SLACK) << c.why;
        }
    }
}

TEST(ClusterSets, TheCellsOwnTestIsAskedOnlyPastItsWorkAndStopsTheFlow)
{
    const LevelBsp bsp = cells_of_level(mapgen_test::features_level());
    const auto exact = set_rows(mapgen::compute_pvs(bsp));
    struct Case {
        const char* why;
        double work;
        bool says;
        bool asked;
        bool flowed;
    };
    const Case cases[] = {
        {"likely work below the test's: not asked, flowed", 1e12, true, false, true},
        {"asked, and the cells hide enough: flowed", 0, false, true, true},
        {"asked, and they see most of one another: stopped", 0, true, true, false},
    };
    for (const Case& c : cases) {
        bool asked = false;
        const mapgen::SeenMost seen_most{c.work, [&asked, &c] {
                                             asked = true;
                                             return c.says;
                                         }};
        mapgen::VisibleSets sets;
        const bool flowed = mapgen::compute_pvs_unless_slow(bsp, sets, nullptr, 0, nullptr, {}, seen_most);
        EXPECT_EQ(asked, c.asked) << c.why;
        EXPECT_EQ(flowed, c.flowed) << c.why;
        if (flowed) {
            EXPECT_EQ(set_rows(sets), exact) << c.why;
        }
    }
}

TEST(ClusterSets, AnOpenArenaPastASecondOfFlowIsMergedSayingWhy)
{
    // 250 brushes: the leaves' flow's likely work is 6e8, a few seconds of
    // processor time for sets that hold nearly every leaf.
    const LevelBsp bsp = generated_cells(levelgen::Layout::ARENA, 250);
    std::vector<std::string> notes;
    mapgen::set_progress_output([&notes](const std::string& line) { notes.push_back(line); });
    mapgen::ClusterSetsReport report;
    const mapgen::VisibleSets sets = mapgen::cluster_sets(bsp, mapgen::CellMerge::WHEN_SLOW, &report);
    mapgen::set_progress_output({});
    EXPECT_TRUE(report.merged);
    EXPECT_GT(report.joined, 2.0 / 3.0);
    bool told = false;
    for (const std::string& line : notes) {
        told = told || line.find("could hide little") != std::string::npos;
    }
    EXPECT_TRUE(told);
    EXPECT_EQ(sets.size(), bsp.cells.size());
}

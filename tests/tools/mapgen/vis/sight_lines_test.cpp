// The check by straight lines: it finds a line through the opening between
// two rooms and none through their wall, and it tells sets that hide what a
// line reaches from sets that do not.
#include "tools/mapgen/vis/portal_vis.h"
#include "tools/mapgen/room_level_fixture.h"
#include "tools/mapgen/vis/sight_lines.h"

#include <gtest/gtest.h>

namespace {

using mapgen::LevelBsp;
using mapgen::VisibleSets;

LevelBsp cells_of(const mapgen::LevelModel& level)
{
    LevelBsp bsp;
    std::string error;
    EXPECT_TRUE(mapgen::structural_cells(level, bsp, error)) << error;
    return bsp;
}

// Every open cell sees only itself.
VisibleSets only_themselves(const LevelBsp& bsp)
{
    VisibleSets sets(bsp.cells.size(), bsp.cells.size());
    for (size_t c = 0; c < bsp.cells.size(); ++c) {
        sets.share(c, c);
        if (!bsp.cells[c].solid) {
            sets.row(c)[c >> 3] |= static_cast<uint8_t>(1u << (c & 7));
        }
    }
    return sets;
}

} // namespace

TEST(SightLines, ALineCrossesTheWindowAndNotTheWall)
{
    // Rooms A (x 0..256) and B (x 272..512) with a window at y 96..160, z 32..96.
    const LevelBsp bsp = cells_of(mapgen_test::features_level());
    struct Case {
        const char* why;
        mapgen::Vec3 from;
        mapgen::Vec3 to;
        bool clear;
    };
    const Case cases[] = {
        {"straight through the window", {100, 128, 64}, {400, 128, 64}, true},
        {"into the wall beside the window", {100, 40, 64}, {400, 40, 64}, false},
        {"under the window's sill", {100, 128, 16}, {400, 128, 16}, false},
        {"within one room, past the pillar", {20, 230, 20}, {240, 230, 100}, true},
        {"into the pillar", {100, 176, 64}, {230, 176, 64}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mapgen::line_clear(bsp, c.from, c.to), c.clear) << c.why;
        EXPECT_EQ(mapgen::line_clear(bsp, c.to, c.from), c.clear) << c.why << ", the other way";
    }
}

TEST(SightLines, SetsThatHideWhatALineReachesAreFaultedAndTheFlowsAreNot)
{
    const LevelBsp bsp = cells_of(mapgen_test::features_level());
    const mapgen::SightCheck tight = mapgen::check_sight_lines(bsp, only_themselves(bsp), 8);
    EXPECT_GT(tight.through_hidden, 0u);
    EXPECT_FALSE(tight.faults.empty());
    EXPECT_GT(tight.share_by_lines, tight.share_in_sets);

    const mapgen::SightCheck flow = mapgen::check_sight_lines(bsp, mapgen::compute_pvs(bsp), 8);
    EXPECT_EQ(flow.through_hidden, 0u);
    EXPECT_TRUE(flow.faults.empty());
    EXPECT_EQ(flow.open_cells, tight.open_cells);
    // Both rooms' cells are open, and those of one room see one another.
    EXPECT_GT(flow.open_cells, 2u);
    EXPECT_GE(flow.share_in_sets, flow.share_by_lines);
}

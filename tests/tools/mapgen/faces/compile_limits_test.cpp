// The bounds that keep a compile within minutes and gigabytes: a level past
// them is refused before the pass that would balloon, and a flow past the
// visibility's step limit keeps sets that never miss a cell.
#include "tools/mapgen/tree/brush_bsp.h"
#include "tools/mapgen/geometry/brush_geometry.h"
#include "tools/mapgen/faces/compile_limits.h"
#include "tools/mapgen/level_compiler.h"
#include "tools/mapgen/tree/outside_fill.h"
#include "tools/mapgen/vis/portal_vis.h"
#include "tools/mapgen/room_level_fixture.h"
#include "tools/mapgen/tree/tree_portals.h"

#include <gtest/gtest.h>

using namespace mapgen;
using namespace mapgen_test;

namespace {

std::vector<std::vector<Winding>> windings_of(const LevelModel& level)
{
    std::vector<std::vector<Winding>> windings(level.brushes.size());
    std::string error;
    for (size_t b = 0; b < level.brushes.size(); ++b) {
        EXPECT_TRUE(brush_windings(level.brushes[b], windings[b], error)) << error;
    }
    return windings;
}

// The level's tree with its portals, the outside filled.
LevelBsp sealed_tree(const LevelModel& level)
{
    BuildTree tree = build_brush_tree(level, windings_of(level));
    make_tree_portals(tree);
    std::vector<Vec3> leak;
    std::string error;
    EXPECT_TRUE(fill_outside(tree, level, leak, error)) << error;
    return flatten_tree(tree);
}

size_t summary_figure(const CompileReport& report, const std::string& what)
{
    for (const std::string& line : report.summary) {
        if (line.rfind(what + ": ", 0) == 0) {
            return std::stoul(line.substr(what.size() + 2));
        }
    }
    ADD_FAILURE() << "no figure " << what;
    return 0;
}

} // namespace

TEST(CompileLimits, PolygonsAreBoundedFromAboveAndAHugeRoomIsRefusedUnbuilt)
{
    // A plain room: the bound holds the polygons the compile makes.
    LevelModel small = box_room();
    MapFiles files;
    CompileReport report;
    std::string error;
    ASSERT_TRUE(compile_level(small, files, report, error)) << error;
    EXPECT_GE(polygons_at_most(small, windings_of(small)), static_cast<double>(summary_figure(report, "polygons")));

    // A room across the whole coordinate range: millions of polygons and
    // gigabytes of lightmaps, unless refused before the faces are cut.
    LevelModel huge = empty_level();
    add_room(huge, {-65000, -65000, -65000}, {65000, 65000, 65000});
    add_start(huge, {0, 0, 0});
    EXPECT_GT(polygons_at_most(huge, windings_of(huge)), POLYGONS_MOST);
    EXPECT_FALSE(compile_level(huge, files, report, error));
    EXPECT_NE(error.find("polygons"), std::string::npos) << error;
    EXPECT_TRUE(files.files.empty());
}

TEST(CompileLimits, VisibilityPastItsStepLimitNeverMissesACell)
{
    const LevelModel level = features_level();
    const LevelBsp bsp = sealed_tree(level);
    size_t coarse = 0;
    const VisibleSets exact = compute_pvs(bsp, &coarse);
    ASSERT_EQ(coarse, 0u);
    for (const size_t budget : {size_t{0}, size_t{1}, size_t{3}}) {
        const VisibleSets rough = compute_pvs(bsp, &coarse, budget);
        EXPECT_GT(coarse, 0u) << "budget " << budget;
        if (budget == 0) {
            EXPECT_EQ(coarse, 2 * bsp.portals.size()) << "no flow runs: every portal keeps its flood";
        }
        ASSERT_EQ(rough.size(), exact.size());
        for (size_t c = 0; c < exact.size(); ++c) {
            for (size_t i = 0; i < exact[c].size(); ++i) {
                EXPECT_EQ(exact[c][i] & ~rough[c][i], 0) << "cell " << c << " loses what it sees at budget " << budget;
            }
        }
    }
}

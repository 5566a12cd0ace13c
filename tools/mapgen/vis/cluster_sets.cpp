#include "tools/mapgen/vis/cluster_sets.h"

#include "tools/mapgen/common/pass_progress.h"
#include "tools/mapgen/vis/convex_merge.h"
#include "tools/mapgen/vis/portal_vis.h"
#include "tools/mapgen/vis/sight_lines.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

namespace mapgen {

namespace {

// The merges tried in turn while the flow over the merged cells would still
// be slow: convex first, then nearly convex ones of growing slack (the
// holding shapes' volume past the cells'), each slack first step by step,
// then for each group as a whole (convex_merge.h), which joins the leaves
// round a brush of many faces that the other leaves alone, and on open
// arenas keeps more cells than the next slack step by step.
struct MergeWay {
    double slack;
    bool whole_group;
};
constexpr MergeWay MERGE_WAYS[] = {{0.0, false}, {0.1, false}, {0.1, true}, {0.25, false}, {0.25, true}, {0.5, false},
                                   {0.5, true},  {1.0, false}, {1.0, true}, {2.0, false},  {2.0, true}};
// The leaves' flow's likely work (the squares of what each portal's flood
// reached, summed) past which the leaves are merged: their flow would take
// a minute or more of processor time. The sum weighs an open area's chains
// lightly, and more lightly the larger the area: the 430-brush arena's 5e9
// takes 16 s of processor time, the 634-brush arena's 1.4e10 about 2
// minutes, the 1,000-brush arena's 5.2e10 some 16, where lq_e2m2's 6.9e9
// takes 3 s. And only an open area's: a large level of rooms sums as much
// over many portals that each reach few (40,000 brushes: 1.0e11, 1.0e6 a
// one-way portal; the 634-brush arena 2.7e6), and its flow takes a minute
// or two.
constexpr double MERGE_FLOW_WORK = 7e9;
constexpr double MERGE_WORK_A_PORTAL = 2e6;
// Leaves round one shape (a structural ball or column of many faces) see
// nearly all of one another, and their flow takes far longer than its
// likely work says (a ball of 150 faces: 4.6e8, 22 s of processor time):
// merged when more than this share of the one-way portals each reach more
// than half of them (a third on balls; at most 6 % on open arenas, 3 % on
// lqdm13, under 1 % on levels of rooms) and the work is past the second.
constexpr WideFlood MERGE_WIDE{0.15, 1e8};
// Leaves of an open area see most of one another: their exact flow costs
// seconds to minutes and can hide little. Past the work below (a second or
// more of processor time), the flow is skipped for the merge when straight
// lines join more than the share below of pairs of open leaves drawn at
// random, SEEN_MOST_LINES lines a pair at most: the exact sets could then
// hold at most a third fewer cells. The lines found are a lower bound: open
// arenas 79 to 84 % (their sets about 90 %), the open hall of lqdm13 44 %
// (its sets 62 %), levels of rooms under 20 %.
constexpr double SEEN_MOST_WORK = 5e8;
constexpr double SEEN_MOST_SHARE = 2.0 / 3.0;
constexpr size_t SEEN_MOST_PAIRS = 4096;
constexpr size_t SEEN_MOST_LINES = 16;
// The merged cells' flow's likely work that is quick enough: some tens of
// seconds of processor time at most.
constexpr double MERGED_FLOW_WORK = 5e9;
// Past this even the loosest merge's flow would take minutes (cells that
// each see far through many openings): its cells keep what the flood
// through the openings reaches.
constexpr double MERGED_FLOOD_ONLY_WORK = 4 * MERGED_FLOW_WORK;
// The steps of all the merged cells' flows together past which a flow is
// given up for the next, coarser merge (a few seconds of processor time):
// the likely work misjudges cells round a shape of many faces, nearly
// convex and seeing round it through many openings (the 1,000-face ball's
// 143 cells: 14 million steps, 70 s, where the open arenas' merged cells
// take 0.07 to 0.4 million).
constexpr size_t MERGED_FLOW_STEPS = 2'000'000;
// The leaves' own flow is given up for the merged cells once its steps
// pass the more of these steps and these steps a unit of the likely work of
// the rounds begun: chains round a ball of 300 faces, whose likely work
// weighs them far too lightly, ran for minutes (0.022 steps a unit 6.5
// million steps in, and climbing). The shared levels past 2 million steps
// take at most 0.0036 (lqdm13's open hall), in all 1.6e-4 to 1.3e-3.
constexpr FlowSteps LEAVES_FLOW_STEPS{MERGED_FLOW_STEPS, 0.01};

std::string with_commas(size_t n)
{
    std::string digits = std::to_string(n);
    for (size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

MergedCells merged_cells(const LevelBsp& clusters, double slack, ClusterSetsReport& told, bool whole_group = false)
{
    MergedCells merged;
    {
        const PassProgress progress(slack > 0 ? "visibility: nearly convex cells" : "visibility: convex cells", 0);
        merged = merge_convex_cells(clusters, slack, whole_group);
    }
    told.merged = true;
    told.slack = slack;
    told.merged_cells = merged.members.size();
    told.merged_portals = merged.bsp.portals.size();
    return merged;
}

std::string merged_words(const ClusterSetsReport& told)
{
    std::string kind = "convex cells";
    if (told.slack > 0) {
        const int percent = static_cast<int>(100 * told.slack + 0.5);
        kind = "nearly convex cells (the convex shapes holding them at most " + std::to_string(percent) +
               " % larger than their leaves; what blocks sight within a cell is not seen)";
    }
    return with_commas(told.open_leaves) + " open leaves (" + with_commas(told.portals) + " openings) merged into " +
           with_commas(told.merged_cells) + " " + kind + " with " + with_commas(told.merged_portals) +
           " openings between them";
}

std::string work_words(double work)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1e", work);
    return text;
}

// Over merged cells: the tightest merge whose flow is quick, or the
// loosest tried.
VisibleSets merged_sets_when_slow(const LevelBsp& clusters, ClusterSetsReport& told, double flow_work_most)
{
    // A merge that makes no fewer cells than the leaves or one found slow is
    // taken for as slow.
    size_t fewest_slow = told.open_leaves;
    for (size_t i = 0; i < std::size(MERGE_WAYS); ++i) {
        const MergedCells merged = merged_cells(clusters, MERGE_WAYS[i].slack, told, MERGE_WAYS[i].whole_group);
        const bool last = i + 1 == std::size(MERGE_WAYS);
        if (merged.members.size() >= fewest_slow && !last) {
            continue;
        }
        fewest_slow = merged.members.size();
        // A merge found slow stops its flood there: on an open arena the
        // first merges' floods would cost as much as the leaves' own. The
        // loosest is flowed unless even its flow would take minutes.
        VisibleSets merged_sets;
        double work = 0;
        FlowSteps steps{MERGED_FLOW_STEPS};
        if (compute_pvs_unless_slow(merged.bsp, merged_sets, &told.coarse, last ? MERGED_FLOOD_ONLY_WORK : flow_work_most,
                                    &work, last ? WideFlood{} : MERGE_WIDE, {}, true, &steps)) {
            progress_note("visibility: " + merged_words(told) + "; nothing a straight line reaches is hidden");
            return sets_of_members(merged, merged_sets);
        }
        const std::string steps_words = "passed " + with_commas(MERGED_FLOW_STEPS) +
                                        " steps (cells that see round something in their midst through many openings)";
        if (last) {
            // A flow allowed no step keeps what the flood reaches.
            const std::string why = steps.passed ? "their flow " + steps_words
                                                 : "even their flow would take minutes (likely work " +
                                                       work_words(work) + " or more)";
            progress_note("visibility: " + merged_words(told) + ", and " + why +
                          ": each cell sees what the flood through the openings reaches");
            return sets_of_members(merged, compute_pvs(merged.bsp, &told.coarse, 0));
        }
        if (steps.passed) {
            // Said at once: the coarser merges' flows come after it.
            progress_note("visibility: the flow over " + with_commas(merged.members.size()) + " merged cells " +
                          steps_words + "; coarser cells are tried");
        }
    }
    return VisibleSets{};
}

} // namespace

VisibleSets cluster_sets(const LevelBsp& clusters, CellMerge merge, ClusterSetsReport* report, double slack)
{
    ClusterSetsReport told;
    for (const LevelCell& c : clusters.cells) {
        told.open_leaves += c.solid ? 0 : 1;
    }
    told.portals = clusters.portals.size();
    VisibleSets sets;
    if (merge == CellMerge::NEVER) {
        sets = compute_pvs(clusters, &told.coarse);
    } else if (merge == CellMerge::ALWAYS) {
        const MergedCells merged = merged_cells(clusters, slack, told);
        progress_note("visibility: " + merged_words(told) + ", as asked");
        sets = sets_of_members(merged, compute_pvs(merged.bsp, &told.coarse));
    } else {
        const double work_most =
            std::max(MERGE_FLOW_WORK, MERGE_WORK_A_PORTAL * 2.0 * static_cast<double>(clusters.portals.size()));
        const SeenMost seen_most{SEEN_MOST_WORK, [&clusters, &told] {
                                     told.joined = share_joined_by_lines(clusters, SEEN_MOST_PAIRS, SEEN_MOST_LINES);
                                     return told.joined > SEEN_MOST_SHARE;
                                 }};
        // The flood stops once its likely work passes the limit: on a large
        // open arena the rest of it would cost more than all the merges.
        FlowSteps steps = LEAVES_FLOW_STEPS;
        if (!compute_pvs_unless_slow(clusters, sets, &told.coarse, work_most, &told.work, MERGE_WIDE, seen_most, true,
                                     &steps)) {
            // Said before the merges, so that a maker waiting knows at once.
            std::string why = "would take minutes: most of their openings see most of one another, as round one "
                              "shape of many faces";
            if (steps.passed) {
                why = "was given up past " + with_commas(steps.taken) +
                      " steps, far more than its likely work (" + work_words(told.work) +
                      ") foretold: its chains go round something of many faces through many openings";
            } else if (told.work >= work_most) {
                why = "would take minutes: their openings see far through one another (likely work past " +
                      work_words(work_most) + ")";
            } else if (told.joined > SEEN_MOST_SHARE) {
                why = "would cost more than it gains: straight lines join " +
                      std::to_string(static_cast<int>(100 * told.joined)) +
                      " % of the pairs of them tried, so it could hide little (likely work " + work_words(told.work) +
                      ", seconds to minutes)";
            }
            progress_note("visibility: the flow over the " + with_commas(told.open_leaves) + " open leaves (" +
                          with_commas(told.portals) + " openings) " + why +
                          "; they are merged into fewer, larger cells for the flow, each leaf then seeing what its "
                          "cell sees; brushes made detail (func_detail) cut fewer leaves");
            // Cells merged from leaves that see most of one another see
            // more of one another still: their flow gains as little.
            const double merged_work = told.joined > SEEN_MOST_SHARE ? SEEN_MOST_WORK : MERGED_FLOW_WORK;
            sets = merged_sets_when_slow(clusters, told, merged_work);
        }
    }
    if (report != nullptr) {
        *report = told;
    }
    return sets;
}

} // namespace mapgen

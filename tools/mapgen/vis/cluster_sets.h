#pragma once
// The visible sets of the structural leaves (clusters): the portal flow
// over them, or, where that flow would take minutes (an open area of many
// leaves), over the cells they merge into, each leaf then seeing what its
// merged cell sees. Convex cells first; when their flow would still be
// slow, nearly convex ones of growing slack (convex_merge.h). The merged
// sets hold more than the leaves' own flow gives (but for a pair or two
// that the two flows' margins tell apart, which no line joins), and hide
// nothing a straight line reaches.
#include "tools/mapgen/tree/level_bsp.h"
#include "tools/mapgen/vis/visible_sets.h"

#include <cstddef>

namespace mapgen {

enum class CellMerge {
    WHEN_SLOW, // only when the flow's likely work says minutes
    ALWAYS,
    NEVER,
};

struct ClusterSetsReport {
    size_t coarse = 0;       // directed portals whose flow met the step limit
    size_t open_leaves = 0;
    size_t portals = 0;
    // The leaves' flow's likely work, when it was weighed; when past the
    // limit that merges them, the limit (the flood stops there).
    double work = 0;
    double joined = -1; // the share of pairs of open leaves straight lines joined, when it was asked
    bool merged = false;
    double slack = 0;        // when merged: the merge's slack (0: convex)
    size_t merged_cells = 0; // the cells the leaves made
    size_t merged_portals = 0;
};

// `slack` serves CellMerge::ALWAYS.
VisibleSets cluster_sets(const LevelBsp& clusters, CellMerge merge = CellMerge::WHEN_SLOW,
                         ClusterSetsReport* report = nullptr, double slack = 0);

} // namespace mapgen

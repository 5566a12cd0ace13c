#pragma once
// A check of visible sets that needs no visibility of ours: straight lines
// between points of two cells, traced through the level's tree. A line that
// meets no solid cell shows that the two cells see each other, whatever the
// sets say; a set that hides a cell such a line reaches is a fault.
//
// The cells are those the visibility flow works on: the structural tree's
// open leaves (clusters), before detail splits them. A line's ends are
// random points of the openings (portals) of each cell, moved a hair into
// it: any line between two cells leaves each through one of its openings.
//
//   std::string error;
//   LevelBsp clusters;
//   structural_cells(level, clusters, error);
//   const SightCheck check = check_sight_lines(clusters, compute_pvs(clusters), 16);
//   check.through_hidden == 0;
#include "tools/mapgen/tree/level_bsp.h"
#include "tools/mapgen/vis/visible_sets.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace mapgen {

constexpr size_t VISIBLE_LINES_FACTOR = 8;

struct SightCheck {
    size_t open_cells = 0;
    // Mean over open cells of the share of open cells each one's set holds
    // (itself included), and of those a line was found to reach.
    double share_in_sets = 0;
    double share_by_lines = 0;
    size_t lines = 0;         // traced in all
    size_t lines_hidden = 0;  // of them, between cells the sets call hidden
    size_t through_hidden = 0; // of those, lines that met no solid: faults
    // Lines between hidden cells that met no solid but went from an open
    // cell into another with no portal between them: through a sliver the
    // portals leave closed (within a thousandth of a unit of a plane, or under
    // a millionth of a square unit), which visibility never sees through. Not
    // faults of the sets, but of the portals; told apart.
    size_t through_cracks = 0;
    // The first few faulty pairs of cells (lower first), for a report.
    std::vector<std::pair<int, int>> faults;
};

// Up to `lines_a_pair` lines for every pair of open cells the sets hide from
// each other, and VISIBLE_LINES_FACTOR times as many for a pair they call
// visible (so that the share found by lines comes near what is visible);
// the pair's lines end at the first one that gets through. The same result on any number
// of workers: each pair draws its points from its own numbers.
SightCheck check_sight_lines(const LevelBsp& cells, const VisibleSets& sets, size_t lines_a_pair);

// The share of pairs of open cells (with openings) that a straight line was
// found to join, over `pairs` pairs drawn at random, up to `lines_a_pair`
// lines each: a lower bound of what exact visibility finds, give or take
// the draw. The same on any number of workers.
double share_joined_by_lines(const LevelBsp& cells, size_t pairs, size_t lines_a_pair);

// True when the segment from a to b passes no solid cell of the tree;
// `cells`, when given, gets the open cells it passes, in order.
bool line_clear(const LevelBsp& bsp, const Vec3& a, const Vec3& b, std::vector<int>* cells = nullptr);

// The level's structural tree after its portals and the fill, flattened:
// the cells visibility works on. False with a message on a leak or a bad brush.
bool structural_cells(const LevelModel& level, LevelBsp& out, std::string& error);

} // namespace mapgen

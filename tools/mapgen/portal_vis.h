#pragma once
// The potentially visible set of every cell of a level, by portal flow over
// directed portals. Each portal first finds what it might see: the portals a
// flood reaches through portals ahead of it. The exact flow then follows
// chains of portals that some straight line passes in order, clipping each
// to the separating planes of the first and the last one passed; a chain
// stops when what lies beyond can add nothing the portal does not see yet.
// Portals are flowed fewest first, and a finished portal's set narrows the
// flows through it. A flow that passes too many portals keeps the flood's
// set instead. Runs on every core.
#include "tools/mapgen/level_bsp.h"
#include "tools/mapgen/portal_flow.h"

#include <vector>

namespace mapgen {

// Portals one flow may pass before it gives up and keeps what the flood
// found: long lines of sight through many openings of small cells make the
// exact flow grow beyond any bound; the flood's set is larger but never
// misses a cell.
constexpr size_t FLOW_STEPS_MAX = 4000;

// Portals all the flows together may pass. Crossing slanted brushes cut a
// few hundred portals that each reach the limit above, which alone would
// take hours; past this budget the portals not yet flowed keep the flood's
// set. The budget is shared out batch by batch, so the sets do not depend
// on the number of cores.
constexpr size_t FLOW_STEPS_TOTAL = 10'000'000;

// Directed portals past which even the flood is skipped: it costs the
// square of their number in time and memory (hours and gigabytes for
// thousands of small brushes in one room). Every open cell then sees every
// open cell.
constexpr size_t VIS_PORTALS_MOST = 32768;

// Open cells see themselves, their neighbours and what the flow reaches;
// solid cells see nothing. `coarse` gets the number of directed portals
// whose flow met a step limit and kept the flood's larger set.
std::vector<CellSet> compute_pvs(const LevelBsp& bsp, size_t* coarse = nullptr, size_t steps_max = FLOW_STEPS_MAX,
                                 size_t steps_total = FLOW_STEPS_TOTAL);

} // namespace mapgen

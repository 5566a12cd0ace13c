#pragma once
// The potentially visible set of every cell of a level, by portal flow over
// directed portals. Each portal first finds what it might see: the portals a
// flood reaches through portals ahead of it. The exact flow then follows
// chains of portals that some straight line passes in order, clipping each
// to the planes that separate the first portal from the last one passed
// (found once for each step of the chain); a chain stops when what lies
// beyond can add nothing the portal does not see yet. Portals are flowed
// fewest first on workers that live for the whole pass, and the finished
// set of a portal flowed well before narrows the flows through it.
#include "tools/mapgen/level_bsp.h"
#include "tools/mapgen/portal_flow.h"

#include <vector>

namespace mapgen {

// Portals one flow may pass before it gives up and keeps what the flood
// found. Only a level built to defeat the flow meets it: the flows of real
// levels, the open arenas and hills included, pass at most a few hundred
// thousand (see bench/levels).
constexpr size_t FLOW_STEPS_MAX = 50'000'000;

// A finished portal narrows the flows of the portals this many places after
// it in the order: far enough that it is nearly always finished when they
// need it, so a worker seldom waits, and fixed, so that the sets are the same
// whatever the number of workers.
constexpr size_t NARROW_LAG = 64;

// Open cells see themselves, their neighbours and what the flow reaches;
// solid cells see nothing. `coarse` gets the number of directed portals
// whose flow met the step limit and kept the flood's larger set.
std::vector<CellSet> compute_pvs(const LevelBsp& bsp, size_t* coarse = nullptr, size_t steps_max = FLOW_STEPS_MAX);

// The memory of the portals' sets: two bits for every pair of directed
// portals (what the flood reaches and what the flow sees).
inline double portal_sets_bytes(size_t level_portals)
{
    const double directed = 2.0 * static_cast<double>(level_portals);
    return 2.0 * directed * directed / 8.0;
}

} // namespace mapgen
